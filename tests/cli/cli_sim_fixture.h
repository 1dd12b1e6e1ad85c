// qvctl's commands run in-process against a simulated transmitter on a pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "sim/simulator.h"
#include "tests/cli/cli_test_util.h"

namespace qvcal::cli::test {

inline sim::TSimConfig SimConfig(int Family) {
  sim::TSimConfig c;
  c.Family = Family;
  // First family: input code 400 + 360 x 5 = 2200; second: 1000 + 1900 x 5 = 10500 (12 mA
  // with the default table).
  c.Load = 5.0;
  return c;
}

template <int Family>
class TCliSimTest : public ::testing::Test {
 protected:
  TCliSimTest() : Sim(SimConfig(Family)) {}
  void SetUp() override { ASSERT_TRUE(Sim.Start()); }

  // A command on the simulator's port (the fixed-port mode); the time-out only catches hangs.
  TRun Run(std::vector<std::string> Args) {
    Args.insert(Args.begin(), {"--port", Sim.PortPath(), "--timeout-s", "20"});
    return RunCli(Args);
  }
  std::string Rows(const std::string& Text) { return Dir.Write("rows.csv", Text); }
  // A table file built by qvctl itself.
  std::string Built(const std::string& RowsText, const std::string& Name, int FileFamily) {
    const std::string rows = Dir.Write(Name + ".csv", RowsText);
    const TRun run =
        RunCli({"build", rows, "--family", std::to_string(FileFamily), "-o", Dir.Path(Name)});
    EXPECT_EQ(run.Status, kExitOk) << run.Err;
    return Dir.Path(Name);
  }
  std::vector<uint8_t> Image(const std::string& Name) {
    std::vector<uint8_t> bytes = Dir.Read(Name);
    return bytes.size() > 5 ? std::vector<uint8_t>(bytes.begin() + 5, bytes.end()) : bytes;
  }

  sim::TSimulator Sim;
  TTempDir Dir;
};

}  // namespace qvcal::cli::test
