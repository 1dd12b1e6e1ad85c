// qvctl on the records database: restore guarded by the transmitter's serial, the chain's check
// and the export, a transmitter's history with its drift, a reference past its due date, and
// going on without a record only when asked.
#include <gtest/gtest.h>

#include <cstdlib>

#include "journal/journal_file.h"
#include "journal/record_store.h"
#include "tests/cli/cli_sim_fixture.h"

namespace qvcal::cli::test {
namespace {

class RecordsCommands : public TCliSimTest<1> {
 protected:
  RecordsCommands() {
    Db = Dir.Path("records.db");
    setenv("QVCAL_DB", Db.c_str(), 1);
    setenv("QVCAL_JOURNAL", "off", 1);  // no account's journal of earlier versions to import
  }
  ~RecordsCommands() override { unsetenv("QVCAL_DB"); }
  // The id of the last completed record.
  std::string LastId() {
    const auto records = journal::ReadJournal(Db).Records;
    return records.empty() ? "" : journal::TextField(records.back(), "id");
  }
  std::vector<uint8_t> Table() const {
    const auto image = Sim.Table1Image();  // a copy: both ends must be of the same one
    return std::vector<uint8_t>(image.begin(), image.end());
  }
  std::string Db;
};

const char* const kRows = "0,4,\n5,8,1000\n10,12,1600\n15,16,2200\n20,20,\n";
const char* const kOtherRows = "0,4,\n5,8,1100\n10,12,1700\n15,16,2300\n20,20,\n";

TEST_F(RecordsCommands, restoreGoesOnlyIntoTheTransmitterOfTheRecordsSerial) {
  ASSERT_EQ(Run({"write", Rows(kRows), "--serial", "SN-A", "--model", "QV2-50"}).Status, kExitOk);
  const std::string id = LastId();
  const auto written = Table();
  ASSERT_EQ(Run({"write", Rows(kOtherRows), "--serial", "SN-A"}).Status, kExitOk);
  // Entered once: the model comes back from the serial.
  EXPECT_EQ(journal::ReadJournal(Db).Records.back()["model"], "QV2-50");
  const auto other = Table();

  const TRun wrong = Run({"restore", id, "--serial", "SN-B"});
  EXPECT_EQ(wrong.Status, kExitUsage);
  EXPECT_NE(wrong.Err.find("is of transmitter SN-A, not SN-B"), std::string::npos) << wrong.Err;
  const TRun unnamed = Run({"restore", id});
  EXPECT_EQ(unnamed.Status, kExitUsage);
  EXPECT_NE(unnamed.Err.find("--serial SN-A"), std::string::npos) << unnamed.Err;
  EXPECT_EQ(Table(), other);

  ASSERT_EQ(Run({"restore", id, "--serial", "SN-B", "--force"}).Status, kExitOk);
  EXPECT_EQ(Table(), written);
  ASSERT_EQ(Run({"restore", id, "--serial", "SN-A"}).Status, kExitOk);
}

TEST_F(RecordsCommands, theChainCheckNamesAChangedRecordAndTheExportServesScripts) {
  ASSERT_EQ(Run({"write", Rows(kRows), "--serial", "SN-A", "--customer", "Acme, Ltd"}).Status,
            kExitOk);
  const std::string id = LastId();
  const TRun intact = RunCli({"journal", "--check"});
  EXPECT_EQ(intact.Status, kExitOk) << intact.Err;
  EXPECT_NE(intact.Out.find("chain intact: 2 records"), std::string::npos) << intact.Out;

  const TRun csv = RunCli({"journal", "--export", "csv"});
  ASSERT_EQ(csv.Status, kExitOk) << csv.Err;
  EXPECT_EQ(csv.Out.rfind("id,time,operation,outcome,serial,model,customer,", 0), 0u) << csv.Out;
  EXPECT_NE(csv.Out.find(",write,done,SN-A,,\"Acme, Ltd\","), std::string::npos) << csv.Out;
  const TRun jsonl = RunCli({"journal", "--export", "jsonl"});
  EXPECT_NE(jsonl.Out.find("\"completes\""), std::string::npos);

  // Still valid JSON, still a record: only the chain tells.
  journal::OpenSqlite(Db)->Run(
      "UPDATE qv_records SET body = REPLACE(body, '\"SN-A\"', '\"SN-Z\"') WHERE id = $1", {id});
  const TRun broken = RunCli({"journal", "--check"});
  EXPECT_EQ(broken.Status, kExitRefused);
  EXPECT_NE(broken.Err.find("record 2 (" + id + ")"), std::string::npos) << broken.Err;
}

TEST_F(RecordsCommands, historyShowsEachAsFoundAgainstThePreviousAsLeft) {
  const auto verification = [](const char* Run, double Error) {
    return journal::TJson{
        {"run", Run},
        {"pass", true},
        {"largest_error_pct", Error},
        {"points", {{{"row", 1}, {"cycle", 1}, {"direction", "up"}, {"error_pct", Error}}}}};
  };
  const auto append = [&](const std::string& Serial, const char* Run, double Error) {
    journal::TJournalRecord r;
    r.Operation = "verify";
    r.Program = "test";
    r.Family = 1;
    r.Done = true;
    r.Identity.Serial = Serial;
    r.Verification = verification(Run, Error);
    std::string id;
    EXPECT_EQ(journal::AppendRecord(r, &id), "");
    return id;
  };
  const std::string asLeft = append("SN-A", "as-left", 0.02);
  append("SN-B", "as-left", 0.5);  // another transmitter's run pairs with nothing of SN-A
  append("SN-A", "as-found", 0.17);

  const TRun text = RunCli({"history", "SN-A"});
  ASSERT_EQ(text.Status, kExitOk) << text.Err;
  EXPECT_NE(text.Out.find("drift since " + asLeft + ": at most 0.15 % of span"), std::string::npos)
      << text.Out;
  const TRun json = RunCli({"--json", "history", "SN-A"});
  const journal::TJson h = journal::TJson::parse(json.Out);
  ASSERT_EQ(h["entries"].size(), 2u);
  EXPECT_EQ(h["entries"][1]["drift"]["against"], asLeft);
  EXPECT_EQ(h["entries"][1]["drift"]["points"][0]["drift_pct"], 0.15);
  EXPECT_EQ(RunCli({"history", "SN-C"}).Out, "no records of transmitter SN-C\n");
}

TEST_F(RecordsCommands, aReferencePastItsDueDateRefusesTheRunBeforeTheTransmitter) {
  ASSERT_EQ(RunCli({"instrument", "add", "current_meter", "--serial", "M-77", "--certificate",
                    "K-1", "--due", "2020-01-31"})
                .Status,
            kExitOk);
  EXPECT_NE(RunCli({"instrument", "list"}).Out.find("due 2020-01-31"), std::string::npos);
  Sim.ResetCounters();
  const TRun run = Run({"calibrate", "--serial", "SN-A", Rows(kRows), "--on-load", "true"});
  EXPECT_EQ(run.Status, kExitUsage);
  EXPECT_NE(run.Err.find("reference current_meter (serial M-77, certificate K-1) was due on "
                         "2020-01-31"),
            std::string::npos)
      << run.Err;
  EXPECT_EQ(Sim.RequestCount(8), 0u);
  EXPECT_EQ(Run({"calibrate", Rows(kRows)}).Status, kExitUsage);  // no serial: no calibration
}

TEST_F(RecordsCommands, anOverriddenReferenceAndTheRoomAreRecordedWithTheRun) {
  ASSERT_EQ(RunCli({"instrument", "add", "current_meter", "--serial", "M-77", "--certificate",
                    "K-1", "--due", "2020-01-31"})
                .Status,
            kExitOk);
  // Out of range, a condition is refused as the options are read, before anything is touched.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--temperature-c", "70.5"},
                                              {"--temperature-c", "-31"},
                                              {"--humidity-pct", "100.1"},
                                              {"--humidity-pct", "-1"},
                                              {"--humidity-pct", "dry"}}) {
    std::vector<std::string> args = {"verify",    "--serial", "SN-A",        Rows(kRows),
                                     "--on-load", "true",     "--tolerance", "1"};
    args.insert(args.end(), bad.begin(), bad.end());
    EXPECT_EQ(Run(args).Status, kExitUsage) << bad[0] << " " << bad[1];
  }
  // The transmitter's output does not follow the rows here: the run fails, and is recorded.
  const TRun run = Run({"verify", "--serial", "SN-A", Rows(kRows), "--on-load", "true",
                        "--tolerance", "1", "--allow-overdue", "--operator", "Petrova",
                        "--temperature-c", "21.5", "--humidity-pct", "45"});
  EXPECT_EQ(run.Status, kExitRefused) << run.Err;
  EXPECT_NE(run.Err.find("going on as --allow-overdue asks (recorded)"), std::string::npos)
      << run.Err;
  const journal::TJson context = journal::ReadJournal(Db).Records.back()["context"];
  EXPECT_EQ(context["conditions"].dump(), R"({"temperature_c":21.5,"humidity_pct":45.0})");
  EXPECT_EQ(context["overrides"][0]["instrument"], "current_meter");
  EXPECT_EQ(context["overrides"][0]["by"], "Petrova");
}

// A password given in --db is never printed, and the run is told where it belongs.
TEST_F(RecordsCommands, aPasswordOnTheCommandLineIsWarnedOfAndNeverShown) {
  const TRun run =
      RunCli({"--db", "postgresql://qvcal:s3cret@127.0.0.1:1/records", "journal", "--check"});
  EXPECT_EQ(run.Status, kExitUsage);
  EXPECT_NE(run.Err.find("warning: the password in --db"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("postgresql://qvcal:***@127.0.0.1:1/records"), std::string::npos)
      << run.Err;
  EXPECT_EQ((run.Out + run.Err).find("s3cret"), std::string::npos) << run.Err;
  EXPECT_EQ(RunCli({"--db", Db, "journal", "--check"}).Err, "");  // a file: nothing to say
}

TEST_F(RecordsCommands, recordsThatCannotBeWrittenAreGoneWithoutOnlyWhenAsked) {
  setenv("QVCAL_DB", "/proc/qvcal-records-test/records.db", 1);
  const auto before = Table();
  EXPECT_EQ(Run({"write", Rows(kRows)}).Status, kExitUsage);
  EXPECT_EQ(Table(), before);
  const TRun run = Run({"write", Rows(kRows), "--unrecorded"});
  EXPECT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_NE(run.Err.find("WITHOUT A RECORD"), std::string::npos) << run.Err;
  EXPECT_NE(Table(), before);
  journal::GoOnUnrecorded(false);
}

}  // namespace
}  // namespace qvcal::cli::test
