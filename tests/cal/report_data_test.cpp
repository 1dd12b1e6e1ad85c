// The report's figures from a calibration record: the table's output at the captured rows, the
// tolerance, the table's points in mA, and records with fields of the wrong kind.
#include "cal/report_data.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace qvcal::cal {
namespace {

using journal::TJson;

// A first-family table whose entry k holds 16 k: 16 k * 24 / 65535 mA on 0..24 mA.
std::string LinearImageHex() {
  std::string hex;
  char buf[8];
  for (int k = 0; k < 4096; ++k) {
    const int v = 16 * k;
    std::snprintf(buf, sizeof buf, "%02x%02x", v & 0xFF, (v >> 8) & 0xFF);
    hex += buf;
  }
  return hex;
}

TEST(ReportData, theTablesOutputAtEachCapturedRowIsJudgedAgainstTheTolerance) {
  const double at1000 = 16000 * 24.0 / 65535.0;
  const TJson record = {
      {"family", 1},
      {"range", "0..24 mA"},
      {"image", LinearImageHex()},
      {"rows",
       {{{"load", 0}, {"current_ma", at1000}, {"code", 1000}, {"ticked", true}},
        {{"load", 5}, {"current_ma", 12.0}, {"code", 2000}, {"ticked", false}},
        {{"load", 7}, {"current_ma", "12"}, {"code", "x"}, {"ticked", true}},  // costs itself
        {{"load", 10}, {"current_ma", 24.0 * 0.999}, {"code", 4000}, {"ticked", true}}}},
      {"points", {{1000, 16000}, {"bad", 1}, {4000, 64000}}}};
  const TReportData d =
      ReportDataOf(record, ToleranceOf(TJson{{"tolerance_pct_of_span", 0.05}}, 1));
  EXPECT_DOUBLE_EQ(d.TolerancePct, 0.05);
  ASSERT_EQ(d.Computed.size(), 2u);
  EXPECT_EQ(d.Computed[0].Row, 0);
  EXPECT_NEAR(d.Computed[0].ErrorMa, 0, 1e-12);
  EXPECT_TRUE(d.Computed[0].Pass);
  // Row 3: 64000 * 24 / 65535 = 23.438 mA against 23.976: far out.
  EXPECT_EQ(d.Computed[1].Row, 3);
  EXPECT_NEAR(d.Computed[1].OutputMa, 64000 * 24.0 / 65535.0, 1e-9);
  EXPECT_FALSE(d.Computed[1].Pass);
  ASSERT_EQ(d.Marks.size(), 2u);
  ASSERT_EQ(d.TablePoints.size(), 2u);
  EXPECT_EQ(d.TablePoints[1].first, 4000);
  EXPECT_NEAR(d.TablePoints[1].second, 64000 * 24.0 / 65535.0, 1e-9);

  // Without a tolerance in the instruments file the default holds; a record that is no object
  // gives no figures and throws nothing.
  EXPECT_DOUBLE_EQ(ToleranceOf(TJson{{"tolerance_pct_of_span", "0.05"}}, 0.1), 0.1);
  EXPECT_TRUE(ReportDataOf(TJson("text"), 0.1).Computed.empty());
  EXPECT_EQ(VerificationOfRecord(TJson{{"verification", 3}}), nullptr);
}

TEST(ReportData, theCurveFollowsTheFamilyAndTheRange) {
  TTransferCurve c = CurveOfRecord(TJson{{"family", 1}, {"range", "4..20 mA"}});
  EXPECT_FALSE(c.Mode24);
  EXPECT_DOUBLE_EQ(c.SpanMa(), 16);
  EXPECT_DOUBLE_EQ(c.OutputCodeMa(65535), 20);
  EXPECT_EQ(c.MaxInputCode(), 4094u);
  c = CurveOfRecord(TJson{{"family", "2"}});  // a family of the wrong kind is the first
  EXPECT_EQ(c.Family, 1);
  c = CurveOfRecord(TJson{{"family", 2}});
  EXPECT_EQ(c.MaxInputCode(), 65535u);
  EXPECT_EQ(SampleCurve(c, 10).size(), 11u);
}

}  // namespace
}  // namespace qvcal::cal
