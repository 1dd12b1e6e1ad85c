// Procedures kept by name in the record store: preload cycles and a dwell brought about by the
// force machine's command, the steady rule taken from the procedure, and the procedure a run
// followed recorded with it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "journal/journal_file.h"
#include "journal/record_store.h"
#include "tests/cli/cli_sim_fixture.h"
#include "tests/cli/sim_load_server.h"

namespace qvcal::cli::test {
namespace {

const char* const kRows =
    "load_tf,current_ma,input_code\n"
    "0,4,\n"
    "5,12,\n"
    "10,20,\n";

class Procedures : public TCliSimTest<2> {
 protected:
  void SetUp() override {
    TCliSimTest<2>::SetUp();
    setenv("QVCAL_JOURNAL", Dir.Path("records/journal.jsonl").c_str(), 1);
  }
  void TearDown() override { setenv("QVCAL_JOURNAL", "off", 1); }
  journal::TJson LastRecord() {
    const auto records = journal::ReadJournal(Dir.Path("records/journal.jsonl")).Records;
    return records.empty() ? journal::TJson() : records.back();
  }
};

TEST_F(Procedures, aKeptProcedurePreloadsDwellsAndIsRecordedWithTheRun) {
  const TRun kept = RunCli({"procedure", "bench-3", "--preload", "2", "--dwell-s", "0.05",
                            "--readings", "3", "--interval-ms", "20"});
  ASSERT_EQ(kept.Status, kExitOk) << kept.Err;
  EXPECT_EQ(kept.Out, "kept bench-3: preload_cycles 2 dwell_s 0.05 readings 3 interval_ms 20\n");
  EXPECT_EQ(RunCli({"procedure"}).Out, kept.Out.substr(5));  // the list: every one kept

  TSimLoadServer machine(Sim, Dir.Root());
  const TRun run = Run({"calibrate", "--serial", "SN-T1", Rows(kRows), "--on-load",
                        machine.Command(), "--procedure", "bench-3"});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(machine.Received(), (std::vector<std::string>{"load 10", "load 0", "load 10", "load 0",
                                                          "load 0", "load 5", "load 10"}));
  EXPECT_NE(run.Out.find("preload 2 of 2: full load 10.00 tf"), std::string::npos) << run.Out;
  const journal::TJson procedure = LastRecord()["context"]["procedure"];
  EXPECT_EQ(procedure["name"], "bench-3");
  EXPECT_EQ(procedure["preload_cycles"], 2);
  EXPECT_EQ(procedure["readings"], 3);

  // An option given on the command line wins over the procedure's; the record says so.
  const TRun verify =
      Run({"verify", "--serial", "SN-T1", Rows(kRows), "--on-load", machine.Command(),
           "--tolerance", "0.25", "--procedure", "bench-3", "--preload", "0"});
  ASSERT_EQ(verify.Status, kExitOk) << verify.Err;
  EXPECT_EQ(LastRecord()["context"]["procedure"]["preload_cycles"], 0);
  EXPECT_EQ(LastRecord()["context"]["procedure"]["dwell_s"], 0.05);
}

// The procedures file that earlier versions kept beside the records joins the store.
TEST_F(Procedures, theProceduresFileOfEarlierVersionsIsTakenIntoTheStore) {
  std::filesystem::create_directories(Dir.Path("records"));
  std::ofstream(Dir.Path("records/procedures.json")) << R"({"old": {"preload_cycles": 1}})";
  const TRun shown = RunCli({"procedure", "old"});
  ASSERT_EQ(shown.Status, kExitOk) << shown.Err;
  EXPECT_EQ(shown.Out, "old: preload_cycles 1 dwell_s 0\n");
}

TEST_F(Procedures, anUnknownOrDamagedProcedureStartsNothing) {
  const TRun unknown =
      Run({"calibrate", "--serial", "SN-T1", Rows(kRows), "--on-load", "true", "--procedure", "x"});
  EXPECT_EQ(unknown.Status, kExitUsage);
  EXPECT_NE(unknown.Err.find("no procedure named 'x'"), std::string::npos) << unknown.Err;
  std::filesystem::create_directories(Dir.Path("records"));
  journal::OpenJournal(journal::LocationForPath(Dir.Path("records/journal.jsonl")))
      ->PutProcedure("x", R"({"preload_cycles": "three"})");
  const TRun damaged =
      Run({"calibrate", "--serial", "SN-T1", Rows(kRows), "--on-load", "true", "--procedure", "x"});
  EXPECT_EQ(damaged.Status, kExitUsage);
  EXPECT_NE(damaged.Err.find("\"preload_cycles\" is not a number"), std::string::npos)
      << damaged.Err;
  EXPECT_EQ(Sim.ExchangeCount(), 0u);
  EXPECT_EQ(RunCli({"procedure", "--preload", "2"}).Status, kExitUsage);  // no name
}

}  // namespace
}  // namespace qvcal::cli::test
