// detect, monitor, code, zero and erase against the simulator, and how the tool finds (or does
// not find) a transmitter.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cli/console.h"
#include "tests/cli/cli_sim_fixture.h"
#include "tests/support/pty.h"

namespace qvcal::cli::test {
namespace {

using FirstFamily = TCliSimTest<1>;
using SecondFamily = TCliSimTest<2>;

// Text detect prints four lines for the first family: the family, the port line, the ident and the
// table state. The port line joins the name TRSLevel::PortNameFromPath makes from the path, the
// word "manual" and the full path.
TEST_F(FirstFamily, detectReportsIdentificationAndTableState) {
  TRun run = Run({"detect"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  const auto lines = Lines(run.Out);
  ASSERT_EQ(lines.size(), 4u) << run.Out;
  EXPECT_EQ(lines[0], "family:  1");
  EXPECT_EQ(lines[1], "port:    " + TRSLevel::PortNameFromPath(Sim.PortPath()) + " (manual), " +
                          Sim.PortPath());
  EXPECT_EQ(lines[2], "ident:   QV2.2");
  EXPECT_EQ(lines[3], "table:   Таблица не активна");

  // A table of 4095 entries, each 1000, marked active. The ident set next has 12 characters, but
  // the JSON expects only its first eight, "QV2.2-LO", and table_active true.
  Sim.SetTable1(sim::MakeTable1Image(std::vector<uint16_t>(4095, 1000)), true);
  Sim.SetIdent("QV2.2-LONGER");
  run = Run({"--json", "detect"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(run.Out, "{\"family\": 1, \"port\": \"" + Sim.PortPath() +
                         "\", \"ident\": \"QV2.2-LO\", \"table_active\": true}\n");
}

// The simulator's output code stays fixed, so every line is the same. By default the code maps
// onto 0..24 mA as code*24/65535. For example, 32768 gives 12.0002, printed as "12.00".
TEST_F(FirstFamily, monitorShowsTheOutputCodeAsTheWindowDoesInEitherRange) {
  const int code = Sim.OutputCode();
  TRun run = Run({"monitor", "--count", "5"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(Lines(run.Out), std::vector<std::string>(5, FormatFixed2(code * 24 / 65535.0)));

  // In 4-20 mode the same code maps as code*16/65535+4; 32768 gives 12.0001, printed as "12.00".
  // JSON wraps each reading as {"ma": ...}.
  run = Run({"--json", "monitor", "--count", "3", "--mode", "4-20"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  const std::string line = "{\"ma\": " + FormatFixed2(code * 16 / 65535.0 + 4) + "}";
  EXPECT_EQ(Lines(run.Out), std::vector<std::string>(3, line));
}

// Only the count of lines is checked here, because readings taken 50 ms apart can differ.
TEST_F(FirstFamily, monitorWithAnIntervalShowsTheLatestReading) {
  const TRun run = Run({"monitor", "--count", "2", "--interval-ms", "50"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(Lines(run.Out).size(), 2u);
}

// code prints the raw input code once as a decimal line. The JSON case expects 2200 from the
// simulator as the fixture starts it.
TEST_F(FirstFamily, codeReadsTheRawInputCodeOnce) {
  const TRun run = Run({"code"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(run.Out, std::to_string(Sim.InputCode()) + "\n");
  EXPECT_EQ(Run({"--json", "code"}).Out, "{\"code\": 2200}\n");
}

// A zero input code exits with kExitNoDevice, leaves standard output empty and explains why on
// standard error.
TEST_F(FirstFamily, anInputCodeOfZeroIsAFailedReadAsInTheWindow) {
  Sim.SetLoad(-5.0);  // the sensor's code bottoms out at 0
  const TRun run = Run({"code"});
  EXPECT_EQ(run.Status, kExitNoDevice);
  EXPECT_TRUE(run.Out.empty()) << run.Out;
  EXPECT_NE(run.Err.find("input code 0, which counts as a failed read"), std::string::npos)
      << run.Err;
}

// Per the counter checked next, zero set sends exactly one command-3 request, which leaves a
// nonzero zero shift. zero reset brings the shift back to 0.
TEST_F(FirstFamily, zeroSetResetAndErase) {
  TRun run = Run({"zero", "set"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(Sim.RequestCount(3), 1u);
  EXPECT_NE(Sim.ZeroShift(), 0);

  run = Run({"zero", "reset"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(Sim.ZeroShift(), 0);

  // erase on an active table prints the inactive-table text and clears the simulator's active
  // flag.
  Sim.SetTable1(sim::MakeTable1Image(std::vector<uint16_t>(4095, 1000)), true);
  run = Run({"erase"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(run.Out, "Таблица не активна\n");
  EXPECT_FALSE(Sim.Table1Active());

  // zero correct is a usage error for the first family, and the error names the family.
  run = Run({"zero", "correct", "--code", "100"});
  EXPECT_EQ(run.Status, kExitUsage);
  EXPECT_NE(run.Err.find("not available for a transmitter of the first family"), std::string::npos);
}

// The simulator drops the link when command 3 arrives. The tool then ends with kExitNoDevice and
// names the command that went unanswered.
TEST_F(FirstFamily, aTransmitterThatGoesWhileACommandWaitsIsStatusThree) {
  Sim.DisconnectOnCommand(3);
  TRun run = Run({"zero", "set"});
  EXPECT_EQ(run.Status, kExitNoDevice);
  EXPECT_NE(run.Err.find("did not answer (zero set)"), std::string::npos) << run.Err;
}

// A noisy line: a run of polls without an answer is a lost link for the device object. The
// monitor says so, searches again, as the window does, and goes on to its count.
TEST_F(FirstFamily, monitorGoesOnThroughALostLink) {
  // Both passes share one simulator. ClearFaults and ResetCounters make the second pass start with
  // no armed fault and with RequestCount(2) back at zero.
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "text");
    Sim.ClearFaults();
    Sim.ResetCounters();
    // Once a few readings are out, eight replies are lost in a row.
    std::thread noise([&] {
      // The thread waits up to 20 s for three command-2 requests, then arms eight lost replies for
      // any command. If the wait times out, no fault is armed and the lost/back checks below fail.
      if (Sim.WaitFor([&] { return Sim.RequestCount(2) >= 3; }, std::chrono::seconds(20))) {
        Sim.SetFault(sim::TFault::NoAnswer, true, sim::kAnyCommand, 8);
      }
    });
    std::vector<std::string> args = {"monitor", "--count", "10"};
    if (json) args.insert(args.begin(), "--json");
    const TRun run = Run(args);
    // Joined before the checks, and before the next pass resets the simulator the thread still
    // refers to.
    noise.join();
    EXPECT_EQ(run.Status, kExitOk) << run.Err;
    EXPECT_EQ(Lines(run.Out).size(), 10u);
    const std::string lost = "the transmitter stopped answering; searching again";
    const std::string back = "the transmitter answers again on " + Sim.PortPath();
    // With --json each notice is its own {"message": ...} object on standard error. In text it
    // carries the "qvctl: " prefix.
    if (json) {
      EXPECT_NE(run.Err.find("{\"message\": \"" + lost + "\"}"), std::string::npos) << run.Err;
      EXPECT_NE(run.Err.find("{\"message\": \"" + back + "\"}"), std::string::npos) << run.Err;
    } else {
      EXPECT_NE(run.Err.find("qvctl: " + lost), std::string::npos) << run.Err;
      EXPECT_NE(run.Err.find("qvctl: " + back), std::string::npos) << run.Err;
    }
    // The lost-link notice must come before the one saying the transmitter answers again.
    EXPECT_LT(run.Err.find(lost), run.Err.find(back));
  }
}

// The second family reports a mode instead of an ident and table state. Its text port line holds
// only the path, with no name or "manual" marker.
TEST_F(SecondFamily, detectReportsTheMode) {
  TRun run = Run({"--json", "detect"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(run.Out,
            "{\"family\": 2, \"port\": \"" + Sim.PortPath() + "\", \"mode\": \"Калибровка\"}\n");
  run = Run({"detect"});
  EXPECT_EQ(Lines(run.Out), (std::vector<std::string>{"family:  2", "port:    " + Sim.PortPath(),
                                                      "mode:    Калибровка"}));
}

// The reading is 12.00 with or without --mode 4-20.
TEST_F(SecondFamily, monitorShowsTheCurrentOfTheTable) {
  TRun run = Run({"monitor", "--count", "3"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(Lines(run.Out), std::vector<std::string>(3, "12.00"));
  // The range applies to the first family only.
  run = Run({"--json", "monitor", "--count", "1", "--mode", "4-20"});
  EXPECT_EQ(run.Out, "{\"ma\": 12.00}\n");
}

// code works for the second family and prints 10500. Each zero and erase command is a usage error
// that names the second family.
TEST_F(SecondFamily, codeAndTheZeroCommandsOfTheFirstFamily) {
  EXPECT_EQ(Run({"code"}).Out, "10500\n");
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"zero", "set"}, {"zero", "reset"}, {"erase"}}) {
    const TRun run = Run(args);
    EXPECT_EQ(run.Status, kExitUsage) << args[0];
    EXPECT_NE(run.Err.find("not available for a transmitter of the second family"),
              std::string::npos);
  }
}

// After correction the expected image has the point whose output value is 0 at input code 1500.
// The other point stays at {20500, 26010}.
TEST_F(SecondFamily, zeroCorrectionMovesTheFourMilliampPoint) {
  TRun run = Run({"zero", "correct", "--code", "1500"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(Sim.Table2Image(), sim::MakeTable2Image({{1500, 0}, {20500, 26010}}));

  // A table without a 4 mA point cannot be corrected: the system's message, nothing written.
  Sim.SetTable2Image(sim::MakeTable2Image({{1000, 100}, {20000, 26010}}));
  // Counters are reset so the check below counts only requests of the refused run. No command-96
  // request means nothing was written.
  Sim.ResetCounters();
  run = Run({"zero", "correct", "--code", "1500"});
  EXPECT_EQ(run.Status, kExitRefused);
  EXPECT_NE(run.Err.find("Ошибка при выполнении операции"), std::string::npos) << run.Err;
  EXPECT_EQ(Sim.RequestCount(96), 0u);
}

// Finding the transmitter: the port lists, port names, and nobody answering.
class CliDiscovery : public ::testing::Test {
 protected:
  // Each test gets a directory for port links and for paths that do not exist.
  TTempDir Dir;
};

// The registry list names a silent pty first and the simulator second, and the DOS-device list is
// empty with -1. detect must pass over the silent port and report the simulator's path.
TEST_F(CliDiscovery, theListedPortThatAnswersIsFound) {
  sim::TSimulator sim(SimConfig(1));
  ASSERT_TRUE(sim.Start());
  qvcal::test::TPty silent;
  TCliEnvironment env;
  env.Lists.FromRegistry = [&](TRSLevel::TPortList* List) {
    *List = {silent.SlavePath(), sim.PortPath()};
    return 2;
  };
  env.Lists.FromDosDevices = [](TRSLevel::TPortList* List) {
    List->clear();
    return -1;
  };
  const TRun run = RunCli({"--json", "--timeout-s", "20", "detect"}, env);
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(run.Out, "{\"family\": 1, \"port\": \"" + sim.PortPath() +
                         "\", \"ident\": \"QV2.2\", \"table_active\": false}\n");
}

// Only the registry list is replaced; the DOS-device list keeps TCliEnvironment's default.
TEST_F(CliDiscovery, aSecondFamilyTransmitterInTheListReportsItsPort) {
  sim::TSimulator sim(SimConfig(2));
  ASSERT_TRUE(sim.Start());
  TCliEnvironment env;
  env.Lists.FromRegistry = [&](TRSLevel::TPortList* List) {
    *List = {sim.PortPath()};
    return 1;
  };
  const TRun run = RunCli({"--json", "--timeout-s", "20", "detect"}, env);
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(run.Out,
            "{\"family\": 2, \"port\": \"" + sim.PortPath() + "\", \"mode\": \"Калибровка\"}\n");
}

// The listed entry is a symlink named BENCH3 that points at the simulator's port.
TEST_F(CliDiscovery, aPortNameStandsForItsEntryInThePortFolder) {
  sim::TSimulator sim(SimConfig(2));
  ASSERT_TRUE(sim.Start());
  const std::string link = Dir.Path("BENCH3");
  std::filesystem::create_symlink(sim.PortPath(), link);
  TCliEnvironment env;
  env.Lists.FromRegistry = [&](TRSLevel::TPortList* List) {
    *List = {link};
    return 1;
  };
  // --port gives the bare name BENCH3. The reported port is the listed link path, not the
  // simulator's own path it points to.
  const TRun run = RunCli({"--port", "BENCH3", "--json", "--timeout-s", "20", "detect"}, env);
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(run.Out, "{\"family\": 2, \"port\": \"" + link + "\", \"mode\": \"Калибровка\"}\n");
}

// Both lists are empty, so the only candidate is a port given with --port. Each case ends after
// 0.3 s with kExitNoDevice and nothing on standard output.
TEST_F(CliDiscovery, nobodyAnsweringIsStatusThreeAtTheDeadline) {
  qvcal::test::TPty silent;
  TCliEnvironment none;
  none.Lists.FromRegistry = [](TRSLevel::TPortList* List) {
    List->clear();
    return 0;
  };
  none.Lists.FromDosDevices = [](TRSLevel::TPortList* List) {
    List->clear();
    return -1;
  };
  struct TCase {
    std::vector<std::string> Args;
    std::string Message;
  };
  // The message names the port only when one was given with --port. A search of the empty lists
  // just states the time-out.
  const std::vector<TCase> cases = {
      {{"--port", silent.SlavePath(), "--timeout-s", "0.3", "detect"},
       "no transmitter found on " + silent.SlavePath() + " within 0.3 s"},
      {{"--timeout-s", "0.3", "monitor", "--count", "1"}, "no transmitter found within 0.3 s"},
  };
  for (const TCase& c : cases) {
    const TRun run = RunCli(c.Args, none);
    EXPECT_EQ(run.Status, kExitNoDevice) << c.Args[0];
    EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
    EXPECT_TRUE(run.Out.empty());
  }
}

// A port that is not there fails at once, named as given and as the path it stands for; with
// --json every error is one JSON object on standard error.
TEST_F(CliDiscovery, aPortThatDoesNotExistFailsAtOnceAndErrorsAreJsonWithJson) {
  // The registry lists Dir/SIM1, but no file exists at that path.
  TCliEnvironment env;
  env.Lists.FromRegistry = [&](TRSLevel::TPortList* List) {
    *List = {Dir.Path("SIM1")};  // registered, but its simulator has gone
    return 1;
  };
  env.Lists.FromDosDevices = [](TRSLevel::TPortList* List) {
    List->clear();
    return -1;
  };
  struct TCase {
    std::vector<std::string> Args;
    int Status;
    std::string Err;
  };
  const std::string missing = Dir.Path("no-such-port");
  // Each case has its own way to fail. An absolute path is named as given. A name that matches the
  // listed entry is shown with its path. An unlisted name is shown with its /dev path. An unknown
  // command and a build with a missing CSV are usage errors reported as JSON.
  const std::vector<TCase> cases = {
      {{"--port", missing, "--timeout-s", "60", "code"},
       kExitNoDevice,
       "qvctl: no such port: " + missing + "\n"},
      {{"--port", "SIM1", "--timeout-s", "60", "detect"},
       kExitNoDevice,
       "qvctl: no such port: SIM1 (" + Dir.Path("SIM1") + ")\n"},
      {{"--port", "ttyQV9", "--json", "--timeout-s", "60", "monitor"},
       kExitNoDevice,
       "{\"status\": 3, \"error\": \"no such port: ttyQV9 (/dev/ttyQV9)\"}\n"},
      {{"--json", "frobnicate"}, kExitUsage, "{\"status\": 2, \"error\": \"unknown command"},
      {{"build", Dir.Path("none.csv"), "--family", "1", "-o", Dir.Path("x.trr"), "--json"},
       kExitUsage,
       "{\"status\": 2, \"error\": \""},
  };
  for (const TCase& c : cases) {
    // Args[1] tells the cases apart: the port, or the CSV path for build.
    SCOPED_TRACE(c.Args[1]);
    // Without the check each device case would wait out its 60 s search.
    const TRun run = RunCli(c.Args, env);
    EXPECT_EQ(run.Status, c.Status);
    // rfind(..., 0) == 0 means the error starts with the expected text. With the one-line check,
    // each case prints exactly one line of error.
    EXPECT_EQ(run.Err.rfind(c.Err, 0), 0u) << run.Err;
    EXPECT_EQ(Lines(run.Err).size(), 1u) << run.Err;
    EXPECT_TRUE(run.Out.empty());
  }
}

}  // namespace
}  // namespace qvcal::cli::test
