// The window's core and qvctl refuse the same tables and write the same ones: each case ticks
// rows in the window on one simulated transmitter and writes the same rows (the window's
// captured codes and currents as ROWS.csv) with qvctl to another, and each table file is
// loaded by both.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cal/table_build.h"
#include "cli/cli_error.h"
#include "form/main_form.h"
#include "sim/simulator.h"
#include "tests/cli/cli_test_util.h"
#include "tests/form/sim_form_fixture.h"

namespace qvcal::cli::test {
namespace {

std::vector<uint8_t> HeldImage(const sim::TSimulator& Sim) {
  if (Sim.Family() == 1) {
    const auto image = Sim.Table1Image();
    return std::vector<uint8_t>(image.begin(), image.end());
  }
  const auto image = Sim.Table2Image();
  return std::vector<uint8_t>(image.begin(), image.end());
}

struct TRowsCase {
  const char* Name;
  int Family;
  std::vector<std::pair<int, double>> Ticks;  // row, load
  const char* Refusal;                        // the message both give; null: both write
};

TEST(FrontEndsAgree, onTheTablesOfTickedRows) {
  const std::vector<TRowsCase> cases = {
      {"second family, one point", 2, {{2, 3.0}}, cal::kPointsErrorText},
      {"first family, two rows on one code", 1, {{1, 2.0}, {3, 2.0}}, cal::kPointsErrorText},
      {"second family, codes turning back",
       2,
       {{1, 2.0}, {3, 4.0}, {4, 3.0}},
       cal::kPointsErrorText},
      {"first family, three points", 1, {{1, 1.0}, {2, 2.0}, {4, 4.0}}, nullptr},
      {"second family, three points", 2, {{0, 0.5}, {2, 2.0}, {5, 5.0}}, nullptr},
  };
  for (const TRowsCase& c : cases) {
    SCOPED_TRACE(c.Name);
    qvcal::test::TSimForm s(c.Family);
    ASSERT_TRUE(s.Started);
    ASSERT_TRUE(s.Connect());
    s.Form().ModeClick(false);  // 4..20 mA, as qvctl --mode 4-20
    for (const auto& [row, load] : c.Ticks) ASSERT_TRUE(s.Tick(row, load).Checked);
    std::string csv;
    for (int j = 0; j <= s.Form().PointTable.EnabledItems(); ++j) {
      const TPointItem item = s.F->Item(j);
      csv += std::to_string(item.Load) + "," + std::to_string(item.Current) + "," +
             (item.Checked ? std::to_string(item.HwValue) : "") + "\n";
    }
    const auto windowBefore = HeldImage(*s.Sim);
    s.View().ErrorBoxes.clear();
    s.Form().DownloadClick();

    sim::TSimConfig config;
    config.Family = c.Family;
    sim::TSimulator other(config);
    ASSERT_TRUE(other.Start());
    TTempDir dir;
    const TRun run = RunCli({"--port", other.PortPath(), "--timeout-s", "20", "write",
                             dir.Write("rows.csv", csv), "--mode", "4-20"});
    if (c.Refusal) {
      EXPECT_EQ(s.View().ErrorBoxes, std::vector<std::string>{c.Refusal});
      EXPECT_EQ(HeldImage(*s.Sim), windowBefore);
      EXPECT_EQ(run.Status, kExitRefused) << run.Err;
      EXPECT_NE(run.Err.find(c.Refusal), std::string::npos) << run.Err;
    } else {
      EXPECT_TRUE(s.View().ErrorBoxes.empty()) << s.View().ErrorBoxes.front();
      EXPECT_EQ(run.Status, kExitOk) << run.Err;
      EXPECT_EQ(HeldImage(*s.Sim), HeldImage(other));
      EXPECT_NE(HeldImage(*s.Sim), windowBefore);
    }
  }
}

TEST(FrontEndsAgree, onTableFiles) {
  struct TFileCase {
    const char* Name;
    int Family;
    std::string Bytes;
    bool Refused;
  };
  const auto two = sim::MakeTable2Image({{1500, 0}, {30000, 26010}});
  const auto one = sim::MakeTable2Image({{1500, 0}});
  std::string damaged = "QV2.3" + std::string(two.begin(), two.end());
  damaged[5 + 1] ^= 0x01;
  std::vector<uint16_t> entries(4095);
  for (size_t k = 0; k < entries.size(); ++k) entries[k] = static_cast<uint16_t>(k * 11);
  const auto first = sim::MakeTable1Image(entries);
  std::string badSum = "QV2.x" + std::string(first.begin(), first.end());
  badSum[5 + 100] ^= 0x01;
  const std::vector<TFileCase> cases = {
      {"second family, whole", 2, "QV2.3" + std::string(two.begin(), two.end()), false},
      {"second family, one point", 2, "QV2.3" + std::string(one.begin(), one.end()), true},
      {"second family, one byte changed", 2, damaged, true},
      {"second family, bytes after the table", 2,
       "QV2.3" + std::string(two.begin(), two.end()) + "junk", true},
      {"first family, whole", 1, "QV2.x" + std::string(first.begin(), first.end()), false},
      {"first family, checksum off", 1, badSum, true},
  };
  for (const TFileCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    const std::string path = dir.Write("table.trr", c.Bytes);

    qvcal::test::TSimForm s(c.Family);
    ASSERT_TRUE(s.Started);
    ASSERT_TRUE(s.Connect());
    const auto windowBefore = HeldImage(*s.Sim);
    s.View().ErrorBoxes.clear();
    s.View().OpenAnswer = path;
    s.Form().LoadBtnClick();
    // The second family's load fills the table its next download sends.
    if (c.Family == 2 && s.View().ErrorBoxes.empty()) s.Form().DownloadClick();

    sim::TSimConfig config;
    config.Family = c.Family;
    sim::TSimulator other(config);
    ASSERT_TRUE(other.Start());
    const auto otherBefore = HeldImage(other);
    const TRun run = RunCli({"--port", other.PortPath(), "--timeout-s", "20", "load", path});
    if (c.Refused) {
      EXPECT_EQ(s.View().ErrorBoxes.size(), 1u);
      EXPECT_EQ(HeldImage(*s.Sim), windowBefore);
      EXPECT_NE(run.Status, kExitOk);
      EXPECT_EQ(HeldImage(other), otherBefore);
    } else {
      EXPECT_TRUE(s.View().ErrorBoxes.empty()) << s.View().ErrorBoxes.front();
      EXPECT_EQ(run.Status, kExitOk) << run.Err;
      EXPECT_EQ(HeldImage(*s.Sim), HeldImage(other));
      const auto held = HeldImage(other);
      EXPECT_EQ(std::string(held.begin(), held.end()), c.Bytes.substr(5));
    }
  }
}

}  // namespace
}  // namespace qvcal::cli::test
