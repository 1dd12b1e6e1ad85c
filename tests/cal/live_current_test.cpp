/*
 * Checks the conversions between first-family codes and mA in both ranges and in both directions,
 * that they agree with the table's own code for a current to within half a code, and the live
 * readings and output spans in mA.
 */
#include "cal/live_current.h"

#include <gtest/gtest.h>

#include "base/window_sink.h"
#include "qv2/qv2_table.h"

namespace qvcal::cal {
namespace {

TEST(LiveCurrent, firstFamilyCodesSpanTheModesRange) {
  struct TCase {
    double Code;
    bool Mode24;
    double Ma;
  } cases[] = {{0, false, 4.0}, {65535, false, 20.0}, {32767.5, false, 12.0},
               {0, true, 0.0},  {65535, true, 24.0},  {10922.5, true, 4.0}};
  for (const TCase& c : cases) {
    EXPECT_DOUBLE_EQ(FirstFamilyCodeToMa(c.Code, c.Mode24), c.Ma) << c.Code << " " << c.Mode24;
    EXPECT_DOUBLE_EQ(FirstFamilyMaToCode(c.Ma, c.Mode24), c.Code);
  }
}

TEST(LiveCurrent, agreesWithTheTablesCodeOfACurrent) {
  for (const bool mode24 : {false, true}) {
    for (double ma = 4.0; ma <= 20.0; ma += 0.25) {
      const auto code = qv2::TTable::CurrentToCode(mode24, ma);
      ASSERT_TRUE(code);
      // CurrentToCode gives whole codes, so the round trip may miss by half of one code's step on
      // the wider 24 mA span.
      EXPECT_NEAR(FirstFamilyCodeToMa(*code, mode24), ma, 0.5 * 24.0 / 65535.0);
    }
  }
}

TEST(LiveCurrent, readingsOfBothFamiliesInMa) {
  EXPECT_DOUBLE_EQ(LiveReadingToMa(WM_CURRENT_VALUE, 12345, false), 12.345);
  EXPECT_DOUBLE_EQ(LiveReadingToMa(WM_RAW_VALUE, 65535, false), 20.0);
  EXPECT_DOUBLE_EQ(OutputSpanMa(1, true), 24.0);
  EXPECT_DOUBLE_EQ(OutputSpanMa(2, true), 16.0);
}

}  // namespace
}  // namespace qvcal::cal
