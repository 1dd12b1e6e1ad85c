// The captures of a guided calibration that make sense, and those that do not: a force machine
// stuck at one load, one that never loaded, a row that did not follow its load.
#include "cal/capture_check.h"

#include <gtest/gtest.h>

namespace qvcal::cal {
namespace {

std::vector<TRow> Rows(const std::vector<double>& Loads, const std::vector<int>& Codes) {
  std::vector<TRow> rows;
  for (size_t i = 0; i < Loads.size(); ++i) rows.push_back({Loads[i], 4 + 4.0 * i, Codes[i], 0});
  return rows;
}

TEST(CaptureCheck, namesTheRowWhereTheCodeStoppedFollowingTheLoad) {
  const std::vector<double> loads = {0, 2.5, 5, 7.5, 10};
  struct TCase {
    const char* What;
    std::vector<int> Codes;
    int Row;  // -1: the capture makes sense
  };
  const TCase cases[] = {
      {"a transmitter as the simulator's", {1000, 5750, 10500, 15250, 20000}, -1},
      {"noise and a curve of a few per cent", {1003, 5790, 10620, 15310, 19998}, -1},
      {"skipped rows make no step", {1000, -1, 10500, -1, 20000}, -1},
      {"a falling code (a bridge wired the other way)", {20000, 15250, 10500, 5750, 1000}, -1},
      {"the machine stuck from the 16 mA row", {1000, 5750, 10499, 10500, 10500}, 3},
      {"stuck at 7.5 tf from the 12 mA row", {1000, 5750, 15250, 15250, 15250}, 3},
      {"the load came on only at the last row", {1000, 1000, 1000, 1000, 20000}, 1},
      {"one row read at no load", {1000, 5750, 1000, 15250, 20000}, 2},
      {"one row read far over its load", {1000, 5750, 19000, 15250, 20000}, 3},
      {"never loaded (the code at zero)", {1000, 1002, 999, 1001, 1003}, 4},
      {"a cable off (the converter's end of scale)", {1000, 5750, 65535, 65535, 65535}, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TCaptureVerdict v = CheckCapture(Rows(loads, c.Codes));
    EXPECT_EQ(v.Ok, c.Row < 0) << v.Message;
    EXPECT_EQ(v.Row, c.Row) << v.Message;
    if (!v.Ok) {
      EXPECT_EQ(v.Message.rfind("row " + std::to_string(c.Row) + " (", 0), 0u) << v.Message;
    }
  }
}

TEST(CaptureCheck, twoOrThreeRowsAreJudgedAsFarAsTheyCanBe) {
  // Two rows: only whether the code moved at all.
  EXPECT_TRUE(CheckCapture(Rows({0, 10}, {1000, 20000})).Ok);
  EXPECT_EQ(CheckCapture(Rows({0, 10}, {1000, 1030})).Row, 1);
  // Three rows: the middle one against the ends.
  EXPECT_EQ(CheckCapture(Rows({0, 5, 10}, {1000, 10500, 10500})).Row, 2);
  EXPECT_TRUE(CheckCapture(Rows({0, 5, 10}, {1000, 10400, 20000})).Ok);
  // A single captured row, or none: nothing to judge here.
  EXPECT_TRUE(CheckCapture(Rows({0, 5}, {1000, -1})).Ok);
  EXPECT_TRUE(CheckCapture({}).Ok);
}

TEST(CaptureCheck, theBandAndTheLeastMoveAreSettings) {
  const std::vector<TRow> bowed = Rows({0, 5, 10}, {1000, 11000, 20000});  // 10000 then 9000
  EXPECT_TRUE(CheckCapture(bowed).Ok);
  EXPECT_FALSE(CheckCapture(bowed, {5, 50}).Ok);
  EXPECT_FALSE(CheckCapture(Rows({0, 10}, {1000, 1400}), {50, 500}).Ok);
}

}  // namespace
}  // namespace qvcal::cal
