// qvctl scan against simulated transmitters of both families, a silent port and a port that
// cannot be opened, all in one list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "sim/simulator.h"
#include "tests/cli/cli_test_util.h"
#include "tests/support/open_files.h"
#include "tests/support/pty.h"

namespace qvcal::cli::test {
namespace {

class ScanTest : public ::testing::Test {
 protected:
  ScanTest()
      : First(Config(1)), Second(Config(2)), Quiet(Silent, [](const Bytes&) { return Bytes{}; }) {}
  void SetUp() override {
    ASSERT_TRUE(First.Start());
    ASSERT_TRUE(Second.Start());
    First.SetTable1(sim::MakeTable1Image(std::vector<uint16_t>(4095, 1000)), true);
    Listed = {Silent.SlavePath(), First.PortPath(), kMissing, Second.PortPath()};
    Env.Lists.FromRegistry = [this](TRSLevel::TPortList* List) {
      *List = Listed;
      return static_cast<int>(List->size());
    };
    Env.Lists.FromDosDevices = [](TRSLevel::TPortList* List) {
      List->clear();
      return -1;
    };
  }
  static sim::TSimConfig Config(int Family) {
    sim::TSimConfig c;
    c.Family = Family;
    return c;
  }
  void ExpectEverythingClosedAndUnchanged() {
    for (const auto& path : {Silent.SlavePath(), First.PortPath(), Second.PortPath()}) {
      EXPECT_EQ(qvcal::test::OpenCount(path), 1) << path;
    }
    // Only the probes and the mode query went out; the second family stays locked.
    EXPECT_EQ(First.ExchangeCount(), First.RequestCount(0));
    EXPECT_EQ(Second.ExchangeCount(), Second.RequestCount(8) + Second.RequestCount(7));
    EXPECT_FALSE(Second.Unlocked());
    EXPECT_TRUE(First.Table1Active());
  }

  static constexpr const char* kMissing = "/dev/qvcal-test-no-such-port";
  sim::TSimulator First, Second;
  qvcal::test::TPty Silent;
  qvcal::test::TResponder Quiet;
  TRSLevel::TPortList Listed;
  TCliEnvironment Env;
};

TEST_F(ScanTest, listsWhatAnswersOnEveryPortInListOrder) {
  const TRun run = RunCli({"scan"}, Env);
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(Lines(run.Out), (std::vector<std::string>{
                                Silent.SlavePath() + "\treg\tno answer",
                                First.PortPath() + "\treg\tfamily 1: QV2.2, Таблица активна",
                                std::string(kMissing) + "\treg\tcannot be opened",
                                Second.PortPath() + "\treg\tfamily 2: Калибровка",
                            }));
  ExpectEverythingClosedAndUnchanged();
}

TEST_F(ScanTest, jsonListsEveryPortAndNamedPortsRestrictTheScan) {
  TRun run = RunCli({"--json", "scan"}, Env);
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(run.Out,
            "[{\"path\": \"" + Silent.SlavePath() +
                "\", \"source\": \"reg\", \"state\": \"silent\", \"family\": null}, "
                "{\"path\": \"" +
                First.PortPath() +
                "\", \"source\": \"reg\", \"state\": \"answered\", \"family\": 1, \"ident\": "
                "\"QV2.2\", \"table_active\": true}, "
                "{\"path\": \"" +
                std::string(kMissing) +
                "\", \"source\": \"reg\", \"state\": \"unopenable\", \"family\": null}, "
                "{\"path\": \"" +
                Second.PortPath() +
                "\", \"source\": \"reg\", \"state\": \"answered\", \"family\": 2, \"mode\": "
                "\"Калибровка\"}]\n");
  ExpectEverythingClosedAndUnchanged();

  const uint64_t firstBefore = First.ExchangeCount();
  run = RunCli({"scan", Second.PortPath()}, Env);
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(run.Out, Second.PortPath() + "\targ\tfamily 2: Калибровка\n");
  EXPECT_EQ(First.ExchangeCount(), firstBefore);
  EXPECT_EQ(Quiet.RequestCount(), 3u);  // only the first scan's round
  ExpectEverythingClosedAndUnchanged();
}

}  // namespace
}  // namespace qvcal::cli::test
