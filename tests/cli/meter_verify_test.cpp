// verify and calibrate with a reference meter: the simulated meter reads the simulated
// transmitter's loop, so an output stage that is off shows in the verdict, which the
// transmitter's own word over the serial link would never show.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "journal/journal_file.h"
#include "journal/record_store.h"
#include "sim/meter_sim.h"
#include "tests/cli/cli_sim_fixture.h"
#include "tests/cli/sim_load_server.h"

namespace qvcal::cli::test {
namespace {

// 4..20 mA over 0..10 tf: the second family's default table exactly.
const char* const kRows =
    "load_tf,current_ma,input_code\n"
    "0,4,\n"
    "2.5,8,\n"
    "5,12,\n"
    "7.5,16,\n"
    "10,20,\n";

// MeterVerify runs the command line against the second family's simulated transmitter. A simulated
// meter reads back the simulated loop current, and a load server stands in for the force machine.
// Each test drives verify or calibrate through these and then inspects the last journal record.
class MeterVerify : public TCliSimTest<2> {
 protected:
  void SetUp() override {
    TCliSimTest<2>::SetUp();
    // The meter must be running before any test builds an address from TcpPort(), so a failed
    // start ends the test here.
    ASSERT_TRUE(Meter.Start(0));
    // The model and serial in this identity are what later checks look for: DMM-7 in the record,
    // and MY1234 in the register warning and the register match.
    Meter.SetIdentity("ACME,DMM-7,MY1234,1.0");
    // Both variables point into the test's own directory, so every run writes to a fresh journal
    // and register that the tests then read back.
    setenv("QVCAL_JOURNAL", Dir.Path("journal.jsonl").c_str(), 1);
    setenv("QVCAL_INSTRUMENTS", Dir.Path("instruments.json").c_str(), 1);
  }
  void TearDown() override {
    setenv("QVCAL_JOURNAL", "off", 1);
    unsetenv("QVCAL_INSTRUMENTS");
  }
  // Builds the tcp:host:port form that --meter takes, from the port the simulated meter listens
  // on.
  std::string Tcp() const { return "tcp:127.0.0.1:" + std::to_string(Meter.TcpPort()); }
  // Holds the fixed part of every verify run: JSON output, serial SN-T1, the five-row table, the
  // load server's command, a 0.1 tolerance, and three readings 20 ms apart.
  TRun Verify(const std::vector<std::string>& More) {
    std::vector<std::string> args = {"--json",
                                     "verify",
                                     "--serial",
                                     "SN-T1",
                                     Rows(kRows),
                                     "--on-load",
                                     Machine.Command(),
                                     "--tolerance",
                                     "0.1",
                                     "--interval-ms",
                                     "20",
                                     "--readings",
                                     "3"};
    // Appends each test's meter options after the fixed arguments.
    args.insert(args.end(), More.begin(), More.end());
    return Run(args);
  }
  // An empty journal gives a null JSON value instead of calling back() on an empty vector, so a
  // missing record fails the checks rather than crashing.
  journal::TJson LastRecord() {
    const auto records = journal::ReadJournal(Dir.Path("journal.jsonl")).Records;
    return records.empty() ? journal::TJson() : records.back();
  }

  // The meter's reading is whatever current the simulated output stage drives into the loop,
  // including any gain error that the transmitter's own report leaves out.
  sim::TMeterSim Meter{[this] { return Sim.LoopCurrentMa(); }};
  TSimLoadServer Machine{Sim, Dir.Root()};
};

TEST_F(MeterVerify, anOutputStageOffByHalfAPerCentFailsAndTrimmedPasses) {
  // A gain error of half a percent moves the loop current but not the table, so only a meter can
  // catch it.
  Sim.SetLoopGainError(0.5);
  // The transmitter's own word passes it: its table is right.
  const TRun own = Verify({});
  EXPECT_EQ(own.Status, kExitOk) << own.Err;
  EXPECT_EQ(LastRecord()["verification"]["reference"]["readings"], "transmitter");

  // With the meter as reference, every point is judged on the loop current instead.
  const TRun off = Verify({"--meter", Tcp()});
  EXPECT_EQ(off.Status, kExitRefused) << off.Err;
  // At row 0 the loop carries 4 × 1.005 = 4.02 mA. The 0.02 mA error over the 16 mA span is 0.125
  // %, shown as +0.13 %, which is past the 0.1 tolerance, so the first row already fails.
  EXPECT_NE(
      off.Err.find("verification failed at row 0 (0.00 tf, 4.00 mA), up: error +0.13 % of span"),
      std::string::npos)
      << off.Err << off.Out;
  const journal::TJson failed = LastRecord()["verification"];
  EXPECT_EQ(failed["pass"], false);
  // At row 4 the meter reads 20 × 1.005 = 20.1 mA, while the transmitter still reports 20.0 mA.
  EXPECT_NEAR(failed["points"][4]["read_ma"].get<double>(), 20.1, 1e-4);
  EXPECT_NEAR(failed["points"][4]["transmitter_ma"].get<double>(), 20.0, 1e-3);
  EXPECT_EQ(failed["reference"]["readings"], "meter");
  EXPECT_EQ(failed["reference"]["meter"]["serial"], "MY1234");

  Sim.SetLoopGainError(0);
  // With the gain error removed, the same meter is reached over its serial pseudo-terminal, so
  // both address forms are exercised.
  const TRun trimmed = Verify({"--meter", "serial:" + Meter.PtyPath()});
  EXPECT_EQ(trimmed.Status, kExitOk) << trimmed.Err;
  EXPECT_EQ(LastRecord()["verification"]["pass"], true);
}

TEST_F(MeterVerify, theMeterIsMatchedAgainstTheRegisterAndRecorded) {
  const TRun unknown = Verify({"--meter", Tcp()});
  EXPECT_EQ(unknown.Status, kExitOk) << unknown.Err;
  EXPECT_NE(unknown.Err.find("warning: the meter ACME DMM-7, serial MY1234 is not in the register"),
            std::string::npos)
      << unknown.Err;
  EXPECT_EQ(LastRecord()["context"]["instruments"][0]["registered"], false);

  // The register lists the serial as my1234, so the match against the meter's MY1234 has to ignore
  // letter case.
  Dir.Write("instruments.json",
            R"({"current_meter": {"name": "DMM-7 bench 2", "serial": "my1234",
                "certificate": "C-77/2026", "due": "2027-06-30"}})");
  const TRun known = Verify({"--meter", Tcp()});
  EXPECT_EQ(known.Status, kExitOk) << known.Err;
  EXPECT_EQ(known.Err.find("warning"), std::string::npos) << known.Err;
  const journal::TJson meter = LastRecord()["context"]["instruments"][0];
  EXPECT_EQ(meter["registered"], true);
  EXPECT_EQ(meter["certificate"], "C-77/2026");
  // The record keeps the meter address exactly as it was given to --meter.
  EXPECT_EQ(meter["address"], Tcp());

  // The store's register of instruments holds it as well.
  Dir.Write("instruments.json", "{}");
  // The register file is now empty, so certificate C-78/2026 can only come from this instrument
  // put into the journal's store.
  journal::TInstrument dmm;
  dmm.Name = "multimeter";
  dmm.Serial = "MY1234";
  dmm.Certificate = "C-78/2026";
  journal::OpenJournal(journal::LocationForPath(Dir.Path("journal.jsonl")))->PutInstrument(dmm);
  ASSERT_EQ(Verify({"--meter", Tcp()}).Status, kExitOk);
  EXPECT_EQ(LastRecord()["context"]["instruments"][0]["certificate"], "C-78/2026");
}

TEST_F(MeterVerify, aMeterThatFailsEndsTheRunClearly) {
  struct TCase {
    sim::TMeterFault Fault;
    const char* ErrorPart;
  };
  const TCase cases[] = {{sim::TMeterFault::NoAnswer, "no answer to READ? within 300 ms"},
                         {sim::TMeterFault::Garbage, "not a reading"},
                         {sim::TMeterFault::Overload, "overload"}};
  for (const TCase& c : cases) {
    // Names the fault in any failure message, because all three cases share the same checks.
    SCOPED_TRACE(sim::MeterFaultName(c.Fault));
    Meter.SetFault(c.Fault, true);
    // The 0.3 s timeout is what the NoAnswer message reports as 300 ms.
    const TRun run = Verify({"--meter", Tcp(), "--meter-timeout-s", "0.3"});
    // Cleared right after the run, so each case meets only its own fault.
    Meter.ClearFaults();
    EXPECT_EQ(run.Status, kExitNoDevice);
    EXPECT_NE(run.Err.find("row 0 up: meter tcp:127.0.0.1:"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find(c.ErrorPart), std::string::npos) << run.Err;
  }
  // A meter that cannot be reached stops the run before the transmitter is asked anything.
  Sim.ResetCounters();
  const TRun none = Verify({"--meter", "serial:/dev/qvcal-no-meter"});
  EXPECT_EQ(none.Status, kExitNoDevice);
  EXPECT_NE(none.Err.find("the transmitter was not touched"), std::string::npos) << none.Err;
  EXPECT_EQ(Sim.ExchangeCount(), 0u);
}

TEST_F(MeterVerify, aMeterCommandGivesTheReadings) {
  // A command that reads nothing real: 12 mA at every row fails from row 0 on.
  const TRun run = Verify({"--meter-cmd", "echo 12.000"});
  EXPECT_EQ(run.Status, kExitRefused) << run.Err;
  EXPECT_NE(run.Err.find("verification failed at row 0"), std::string::npos) << run.Err;
  EXPECT_EQ(LastRecord()["context"]["instruments"][0]["identity"], "command: echo 12.000");
  // A meter command and a meter address together are a usage error.
  const TRun both = Verify({"--meter-cmd", "echo 1", "--meter", Tcp()});
  EXPECT_EQ(both.Status, kExitUsage);
}

TEST_F(MeterVerify, calibrateRecordsTheLoopBesideEachCapturedCode) {
  const TRun run =
      Run({"calibrate", "--serial", "SN-T1", Rows(kRows), "--on-load", Machine.Command(),
           "--interval-ms", "20", "--readings", "3", "--meter", Tcp()});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  // Row 2 prints both the captured input code and the meter's 12.000 mA loop reading.
  EXPECT_NE(run.Out.find("row 2 (5.00 tf, 12.00 mA): input code 10500, loop 12.000 mA"),
            std::string::npos)
      << run.Out;
  const journal::TJson rec = LastRecord();
  EXPECT_EQ(rec["context"]["instruments"][0]["model"], "DMM-7");
  // Index 4 is the 10 tf row, where the loop carries 20 mA.
  EXPECT_NEAR(rec["context"]["loop_before"][4]["loop_ma"].get<double>(), 20.0, 1e-3);
}

}  // namespace
}  // namespace qvcal::cli::test
