// The report's figures from a calibration record: the captured rows, the table's points in mA,
// the curve with its output step, and records with fields of the wrong kind.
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

TEST(ReportData, theCapturedRowsAndTheTablesPointsInMaAndFieldsOfTheWrongKindCostOnlyThemselves) {
  const TJson record = {
      {"family", 1},
      {"range", "0..24 mA"},
      {"image", LinearImageHex()},
      {"rows",
       {{{"load", 0}, {"current_ma", 4.0}, {"code", 1000}, {"ticked", true}},
        {{"load", 5}, {"current_ma", 12.0}, {"code", 2000}, {"ticked", false}},
        {{"load", 7}, {"current_ma", "12"}, {"code", 3000}, {"ticked", true}},   // costs itself
        {{"load", 8}, {"current_ma", 14.0}, {"code", 70000}, {"ticked", true}},  // no reading
        "a row",
        {{"load", 10}, {"current_ma", 23.0}, {"code", 4000}, {"ticked", true}}}},
      {"points", {{1000, 16000}, {"bad", 1}, {4000, 64000}, {4000}}}};
  const TReportData d = ReportDataOf(record);
  ASSERT_EQ(d.Marks.size(), 2u);
  EXPECT_DOUBLE_EQ(d.Marks[0].InputCode, 1000);
  EXPECT_DOUBLE_EQ(d.Marks[0].CurrentMa, 4.0);
  EXPECT_DOUBLE_EQ(d.Marks[1].InputCode, 4000);
  ASSERT_EQ(d.TablePoints.size(), 2u);
  EXPECT_EQ(d.TablePoints[1].first, 4000);
  EXPECT_NEAR(d.TablePoints[1].second, 64000 * 24.0 / 65535.0, 1e-9);
  EXPECT_EQ(d.UnreadablePoints, 2);
  // The curve is the image's: entry 1000 holds 16000.
  EXPECT_NEAR(d.Curve.OutputMa(1000), 16000 * 24.0 / 65535.0, 1e-9);

  // A record that is no object gives no figures and throws nothing.
  EXPECT_TRUE(ReportDataOf(TJson("text")).Marks.empty());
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
  // One output code's step: the first family's 16 bits over its range, the second family's
  // code per 20 mA.
  EXPECT_NEAR(CurveOfRecord(TJson{{"family", 1}, {"range", "4..20 mA"}}).OutputStepMa(),
              16.0 / 65535.0, 1e-15);
  EXPECT_NEAR(CurveOfRecord(TJson{{"family", 1}}).OutputStepMa(), 24.0 / 65535.0, 1e-15);
  EXPECT_NEAR(c.OutputStepMa(), 20.0 / 32512.0, 1e-15);
}

}  // namespace
}  // namespace qvcal::cal
