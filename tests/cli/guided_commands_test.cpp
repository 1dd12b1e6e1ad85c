// calibrate and verify against the simulator: the loads brought on by a command (or the
// operator at the prompt), the steady rule against a settling sensor, the table written, and
// the verdict.
#include "cli/guided_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <streambuf>

#include "journal/journal_file.h"
#include "tests/cli/cli_sim_fixture.h"
#include "tests/cli/sim_load_server.h"

namespace qvcal::cli::test {
namespace {

using FirstFamilyGuided = TCliSimTest<1>;
using SecondFamilyGuided = TCliSimTest<2>;

// 4..20 mA over 0..10 tf; the input codes are not used.
const char* const kRows =
    "load_tf,current_ma,input_code\n"
    "0,4,\n"
    "2.5,8,\n"
    "5,12,999\n"
    "7.5,16,\n"
    "10,20,\n";

// A quick steady rule: 3 readings 20 ms apart within the default spread.
const std::vector<std::string> kQuick = {"--interval-ms", "20", "--readings", "3"};

std::vector<std::string> With(std::vector<std::string> Args,
                              const std::vector<std::string>& More = kQuick) {
  Args.insert(Args.end(), More.begin(), More.end());
  return Args;
}

std::vector<uint8_t> AsVector(const sim::TTable1Image& Image) {
  return std::vector<uint8_t>(Image.begin(), Image.end());
}
std::vector<uint8_t> AsVector(const sim::TTable2Image& Image) {
  return std::vector<uint8_t>(Image.begin(), Image.end());
}

// A journal of the test's own for as long as it lives; the one the run was given (ctest: "off")
// comes back after.
class TOwnJournal {
 public:
  explicit TOwnJournal(std::string File) : Path(std::move(File)) {
    const char* given = getenv("QVCAL_JOURNAL");
    if (given) Given = given;
    setenv("QVCAL_JOURNAL", this->Path.c_str(), 1);
  }
  ~TOwnJournal() {
    if (Given) {
      setenv("QVCAL_JOURNAL", Given->c_str(), 1);
    } else {
      unsetenv("QVCAL_JOURNAL");
    }
  }
  // The completed records (each change of a table is also recorded as started before it).
  std::vector<journal::TJson> Records() const {
    std::vector<journal::TJson> done;
    for (auto& r : journal::ReadJournal(Path).Records) {
      if (r.value("outcome", "") != "started") done.push_back(r);
    }
    return done;
  }

 private:
  std::string Path;
  std::optional<std::string> Given;
};

// What a command prints (a reader of the files written: pdftotext, xmllint).
std::string CommandOutput(const std::string& Command, int* Status = nullptr) {
  std::string out;
  FILE* p = popen(Command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  if (Status) *Status = status;
  return out;
}

TEST_F(FirstFamilyGuided, calibrateCapturesEachLoadAndWritesWhatWriteWouldFromTheCapturedRows) {
  TSimLoadServer machine(Sim, Dir.Root());
  // A journal of the test's own; the one the run was given (ctest: "off") comes back after.
  const char* given = getenv("QVCAL_JOURNAL");
  const std::string before = given ? given : "";
  setenv("QVCAL_JOURNAL", Dir.Path("journal.jsonl").c_str(), 1);
  const TRun run = Run(With({"calibrate", "--serial", "SN-T1", Rows(kRows), "--on-load",
                             machine.Command(), "-o", Dir.Path("captured.csv")}));
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_EQ(machine.Received(),
            (std::vector<std::string>{"load 0", "load 2.5", "load 5", "load 7.5", "load 10"}));
  const auto captured = Dir.Read("captured.csv");
  EXPECT_EQ(std::string(captured.begin(), captured.end()),
            "load_tf,current_ma,input_code\n0,4,400\n2.5,8,1300\n5,12,2200\n7.5,16,3100\n"
            "10,20,4000\n");
  EXPECT_NE(run.Out.find("row 2 (5.00 tf, 12.00 mA): input code 2200\n"), std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find("table written (5 points); Таблица активна"), std::string::npos);

  // The same table as write sends, and build makes, from the captured rows.
  const TRun built =
      RunCli({"build", Dir.Path("captured.csv"), "--family", "1", "-o", Dir.Path("b.trr")});
  ASSERT_EQ(built.Status, kExitOk) << built.Err;
  EXPECT_EQ(AsVector(Sim.Table1Image()), Image("b.trr"));

  // The journal keeps the calibration: the rows as captured and the table sent.
  std::vector<journal::TJson> records;
  for (auto& r : journal::ReadJournal(Dir.Path("journal.jsonl")).Records) {
    if (r.value("outcome", "") != "started") records.push_back(r);
  }
  if (given) {
    setenv("QVCAL_JOURNAL", before.c_str(), 1);
  } else {
    unsetenv("QVCAL_JOURNAL");
  }
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["operation"], "calibrate");
  EXPECT_EQ(records[0]["outcome"], "done");
  EXPECT_EQ(records[0]["rows"][3]["code"], 3100);
  EXPECT_EQ(journal::ImageOfRecord(records[0]), AsVector(Sim.Table1Image()));

  // A good calibration verifies: every point within a quarter of a percent.
  const TRun verify = Run(With({"verify", "--serial", "SN-T1", Rows(kRows), "--on-load",
                                machine.Command(), "--tolerance", "0.25"}));
  EXPECT_EQ(verify.Status, kExitOk) << verify.Err << verify.Out;
  EXPECT_NE(verify.Out.find("as-left: pass"), std::string::npos) << verify.Out;
  EXPECT_NE(verify.Out.find("row 3 (7.50 tf, 16.00 mA), down: 16.0"), std::string::npos)
      << verify.Out;
}

TEST_F(FirstFamilyGuided, settlingIsWaitedOutBeforeACodeIsCaptured) {
  // Each change takes 400 ms to arrive: readings on the way move by about 45 codes each.
  Sim.SetSettleTime(400);
  TSimLoadServer machine(Sim, Dir.Root());
  const TRun run = Run(With(
      {"--json", "calibrate", "--serial", "SN-T1", Rows(kRows), "--on-load", machine.Command()}));
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  // Codes taken on the way would be hundreds of codes off; the last reading before the end of a
  // move may still count towards the mean (a code or two).
  const auto json = nlohmann::json::parse(run.Out);
  const int expected[] = {400, 1300, 2200, 3100, 4000};
  ASSERT_EQ(json["rows"].size(), 5u) << run.Out;
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(json["rows"][i]["input_code"].get<int>(), expected[i], 2) << run.Out;
  }
  EXPECT_EQ(json["written"], true);
  EXPECT_EQ(json["points"], 5);

  // A sensor that does not settle within the time-out (from 4000 down to 400 in 5 s, about 14
  // codes between readings): status 1, nothing written.
  Sim.SetTable1(sim::MakeTable1Image(std::vector<uint16_t>(4095, 7)), false);
  Sim.SetSettleTime(5000);
  Sim.ResetCounters();
  const TRun slow =
      Run(With({"calibrate", "--serial", "SN-T1", Rows(kRows), "--on-load", machine.Command()},
               {"--interval-ms", "20", "--readings", "3", "--settle-timeout-s", "0.3"}));
  EXPECT_EQ(slow.Status, kExitRefused) << slow.Err;
  EXPECT_NE(slow.Err.find("row 0 of 0..4 (0.00 tf): the input code did not settle within 0.3 s"),
            std::string::npos)
      << slow.Err;
  EXPECT_EQ(Sim.RequestCount(8), 0u);
  EXPECT_FALSE(Sim.Table1Active());
}

// The operator's answers, each handed out only when asked for, after applying its load to the
// simulator (as the operator does before pressing Enter).
class TOperator : public std::streambuf {
 public:
  struct TAnswer {
    std::optional<double> Load;
    std::string Line;
  };
  TOperator(sim::TSimulator& Simulator, std::vector<TAnswer> Script)
      : Sim(Simulator), Answers(std::move(Script)) {}

 protected:
  int_type underflow() override {
    if (Next >= Answers.size()) return traits_type::eof();
    const TAnswer& a = Answers[Next++];
    if (a.Load) Sim.SetLoad(*a.Load);
    Line = a.Line + "\n";
    setg(Line.data(), Line.data(), Line.data() + Line.size());
    return traits_type::to_int_type(Line[0]);
  }

 private:
  sim::TSimulator& Sim;
  std::vector<TAnswer> Answers;
  size_t Next = 0;
  std::string Line;
};

TEST_F(FirstFamilyGuided, aRowSkippedAtThePromptIsNotTicked) {
  // Row 1 skipped, row 3 answered with something else first.
  TOperator op(
      Sim, {{0, ""}, {std::nullopt, "s"}, {5, ""}, {7.5, "what"}, {std::nullopt, ""}, {10, ""}});
  std::istream answers(&op);
  TCliEnvironment env;
  env.OperatorInput = &answers;
  const TRun run = RunCli(With({"--port", Sim.PortPath(), "calibrate", "--serial", "SN-T1",
                                Rows(kRows), "-o", Dir.Path("captured.csv")}),
                          env);
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  EXPECT_NE(run.Err.find("row 1 of 0..4: apply 2.50 tf (8.00 mA) and press Enter; s skips the "
                         "row, q stops: "),
            std::string::npos)
      << run.Err;
  EXPECT_NE(run.Out.find("row 1 (2.50 tf, 8.00 mA): skipped, not ticked"), std::string::npos);
  const auto captured = Dir.Read("captured.csv");
  EXPECT_EQ(std::string(captured.begin(), captured.end()),
            "load_tf,current_ma,input_code\n0,4,400\n2.5,8,\n5,12,2200\n7.5,16,3100\n"
            "10,20,4000\n");
  const TRun built =
      RunCli({"build", Dir.Path("captured.csv"), "--family", "1", "-o", Dir.Path("b.trr")});
  ASSERT_EQ(built.Status, kExitOk) << built.Err;
  EXPECT_EQ(AsVector(Sim.Table1Image()), Image("b.trr"));
  EXPECT_NE(run.Out.find("table written (4 points)"), std::string::npos) << run.Out;
}

TEST_F(FirstFamilyGuided, stoppingAtThePromptWritesNothing) {
  const auto before = Sim.Table1Image();
  for (const std::string& last : {std::string("q"), std::string()}) {
    // "q", or the end of the operator's input, at row 2.
    std::vector<TOperator::TAnswer> answers = {{0, ""}, {2.5, ""}};
    if (!last.empty()) answers.push_back({std::nullopt, last});
    TOperator op(Sim, answers);
    std::istream in(&op);
    TCliEnvironment env;
    env.OperatorInput = &in;
    const TRun run = RunCli(
        With({"--port", Sim.PortPath(), "calibrate", "--serial", "SN-T1", Rows(kRows)}), env);
    EXPECT_EQ(run.Status, kExitNoDevice) << run.Err;
    EXPECT_NE(run.Err.find("interrupted; nothing was written, the transmitter's table is as it "
                           "was"),
              std::string::npos)
        << run.Err;
  }
  EXPECT_EQ(Sim.RequestCount(8), 0u);
  EXPECT_EQ(AsVector(Sim.Table1Image()), AsVector(before));
}

TEST_F(FirstFamilyGuided, verifyFailsAndNamesThePointOfATableOffByMoreThanTheTolerance) {
  // Row 2's code 100 too high: 5 tf (input 2200) reads about 0.44 mA low, 2.8 % of the span.
  ASSERT_EQ(
      Run({"write", Rows("0,4,400\n2.5,8,1300\n5,12,2300\n7.5,16,3100\n10,20,4000\n")}).Status,
      kExitOk);
  TSimLoadServer machine(Sim, Dir.Root());
  const TRun run = Run(With({"verify", "--serial", "SN-T1", Rows(kRows), "--on-load",
                             machine.Command(), "--tolerance", "0.5", "--as-found"}));
  EXPECT_EQ(run.Status, kExitRefused) << run.Err;
  EXPECT_NE(run.Err.find("verification failed at row 2 (5.00 tf, 12.00 mA), up: error -2."),
            std::string::npos)
      << run.Err;
  EXPECT_NE(run.Out.find("row 2 (5.00 tf, 12.00 mA), up: 11."), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("FAIL"), std::string::npos);
  EXPECT_NE(run.Out.find("as-found: FAIL (tolerance 0.5 % of a 16.00 mA span)"), std::string::npos)
      << run.Out;
}

TEST_F(FirstFamilyGuided, aSimulatedHysteresisShowsInTheFigure) {
  // 36 codes of 3600 over a 16 mA span: 1 % between the way up and the way down.
  Sim.SetHysteresis(36);
  TSimLoadServer machine(Sim, Dir.Root());
  ASSERT_EQ(
      Run(With({"calibrate", "--serial", "SN-T1", Rows(kRows), "--on-load", machine.Command()}))
          .Status,
      kExitOk);
  const TRun run = Run(With({"--json", "verify", "--serial", "SN-T1", Rows(kRows), "--on-load",
                             machine.Command(), "--tolerance", "5", "--cycles", "2"}));
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  const auto figure = [&run](const std::string& Name) {
    const size_t at = run.Out.find("\"" + Name + "\": ");
    return at == std::string::npos ? -1.0 : std::stod(run.Out.substr(at + Name.size() + 4));
  };
  EXPECT_NEAR(figure("hysteresis_pct"), 1.0, 0.05) << run.Out;
  EXPECT_NEAR(figure("repeatability_pct"), 0.0, 0.05) << run.Out;
  EXPECT_NEAR(figure("largest_error_pct"), 1.0, 0.05) << run.Out;
  EXPECT_NE(run.Out.find("\"run\": \"as-left\""), std::string::npos);
  EXPECT_NE(run.Out.find("\"pass\": true}\n"), std::string::npos);
  // Two cycles of 5 up and 4 down.
  size_t points = 0;
  for (size_t at = 0; (at = run.Out.find("\"cycle\": ", at)) != std::string::npos; ++at) ++points;
  EXPECT_EQ(points, 18u);
}

TEST_F(FirstFamilyGuided, verifyRecordsTheReadingsFiguresAndVerdictItPrints) {
  const TOwnJournal journal(Dir.Path("journal.jsonl"));
  TSimLoadServer machine(Sim, Dir.Root());
  // Row 2's code 100 too high: the 5 tf point fails a 0.5 % tolerance.
  ASSERT_EQ(Run({"write", Rows("0,4,400\n2.5,8,1300\n5,12,2300\n7.5,16,3100\n10,20,4000\n"),
                 "--mode", "4-20"})
                .Status,
            kExitOk);
  struct TCase {
    std::vector<std::string> Args;
    int Status;
    const char* Run;
  };
  const TCase cases[] = {
      {{"--tolerance", "0.5", "--as-found"}, kExitRefused, "as-found"},
      {{"--tolerance", "5", "--cycles", "2"}, kExitOk, "as-left"},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> args = {"--json",          "verify",    "--serial",
                                     "SN-T1",           Rows(kRows), "--on-load",
                                     machine.Command(), "--mode",    "4-20"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const TRun run = Run(With(args));
    ASSERT_EQ(run.Status, c.Status) << run.Err << run.Out;
    const auto records = journal.Records();
    ASSERT_FALSE(records.empty());
    const journal::TJson& rec = records.back();
    EXPECT_EQ(rec["operation"], "verify");
    EXPECT_EQ(rec["outcome"], "done");
    EXPECT_EQ(rec["family"], 1);
    EXPECT_EQ(rec["range"], "4..20 mA");
    // The same transmitter's fields as the write's record.
    EXPECT_EQ(rec["port"], records.front()["port"]);
    EXPECT_EQ(rec["ident"], records.front()["ident"]);
    EXPECT_FALSE(rec.contains("image"));
    // Every reading, figure and the verdict exactly as printed.
    EXPECT_EQ(rec["verification"], journal::TJson::parse(run.Out)) << run.Out;
    EXPECT_EQ(rec["verification"]["run"], c.Run);
    EXPECT_EQ(rec["verification"]["pass"], c.Status == kExitOk);
  }
  const auto records = journal.Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1]["verification"]["points"].size(), 9u);
  EXPECT_EQ(records[1]["verification"]["points"][2]["pass"], false);
  EXPECT_TRUE(records[1]["verification"]["repeatability_pct"].is_null());
  EXPECT_EQ(records[2]["verification"]["points"].size(), 18u);
  EXPECT_TRUE(records[2]["verification"]["repeatability_pct"].is_number());

  // The listing tells the runs apart; a run stopped before its verdict records nothing.
  const TRun listed = RunCli({"journal"});
  EXPECT_NE(listed.Out.find("verify  family 1"), std::string::npos) << listed.Out;
  EXPECT_NE(listed.Out.find("done, as-found FAIL\n"), std::string::npos) << listed.Out;
  EXPECT_NE(listed.Out.find("done, as-left pass\n"), std::string::npos) << listed.Out;
  EXPECT_EQ(
      Run({"verify", "--serial", "SN-T1", Rows(kRows), "--on-load", "exit 7", "--tolerance", "1"})
          .Status,
      kExitUsage);
  EXPECT_EQ(journal.Records().size(), 3u);
}

TEST_F(FirstFamilyGuided, theReportShowsTheResultsBeforeAndAfterAdjustment) {
  const TOwnJournal journal(Dir.Path("journal.jsonl"));
  TSimLoadServer machine(Sim, Dir.Root());
  // The transmitter as found: a table whose row 2 is 100 codes off (set directly, so the
  // journal starts with the session).
  ASSERT_EQ(RunCli({"build", Rows("0,4,400\n2.5,8,1300\n5,12,2300\n7.5,16,3100\n10,20,4000\n"),
                    "--family", "1", "--mode", "4-20", "-o", Dir.Path("found.trr")})
                .Status,
            kExitOk);
  const std::vector<uint8_t> found = Image("found.trr");
  sim::TTable1Image image{};
  std::copy(found.begin(), found.end(), image.begin());
  Sim.SetTable1(image, true);
  const auto step = [&](std::vector<std::string> Args, int Status) {
    Args.insert(Args.end(), {"--on-load", machine.Command(), "--mode", "4-20"});
    const TRun run = Run(With(Args));
    EXPECT_EQ(run.Status, Status) << run.Err << run.Out;
  };
  step({"verify", "--serial", "SN-T1", Rows(kRows), "--tolerance", "0.5", "--as-found"},
       kExitRefused);
  step({"calibrate", "--serial", "SN-T1", Rows(kRows), "--temperature-c", "22.5", "--humidity-pct",
        "40"},
       kExitOk);
  step({"verify", "--serial", "SN-T1", Rows(kRows), "--tolerance", "0.25"}, kExitOk);
  const auto records = journal.Records();
  ASSERT_EQ(records.size(), 3u);

  const TRun run = RunCli({"report", "-o", Dir.Path("r.pdf"), "--dcc", Dir.Path("r.xml")});
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  // The printed certificate, read back as a reader of the PDF sees it.
  const std::string text = CommandOutput("pdftotext -q -layout " + Dir.Path("r.pdf") + " -");
  const size_t asFound = text.find("Verification record " + records[0]["id"].get<std::string>());
  const size_t asLeft = text.find("Verification record " + records[2]["id"].get<std::string>());
  ASSERT_NE(asFound, std::string::npos) << text;
  ASSERT_NE(asLeft, std::string::npos) << text;
  EXPECT_LT(asFound, asLeft);
  // The conditions the calibration recorded.
  EXPECT_TRUE(std::regex_search(
      text, std::regex("Conditions\\s+temperature 22\\.5 °C, relative humidity 40 %")))
      << text;
  // As found, 5 tf (input 2200, 900 of the 1000 codes from 8 to 12 mA) reads 11.6 mA to one
  // output code (0.24 µA) and fails; the rule states the run's own tolerance. As left, every
  // point is on its current to that step.
  const struct {
    size_t From;
    const char* Row;
  } expected[] = {
      {asFound,
       "1\\s+up\\s+2\\s+5\\.000\\s+12\\.0000\\s+11\\.6002\\s+-399\\.8\\s+-2\\.499\\s+[0-9.]+\\s+"
       "fail"},
      {asFound,
       "1\\s+down\\s+0\\s+0\\.000\\s+4\\.0000\\s+4\\.0000\\s+±0\\.0\\s+±0\\.000\\s+[0-9.]+\\s+"
       "pass"},
      {asFound,
       "Largest error -2\\.499 % of span; hysteresis 0\\.000 "
       "%;\\s+repeatability\\s+not\\s+assessed"},
      {asFound, "Result of the run:\\s+fail"},
      {asLeft,
       "1\\s+down\\s+2\\s+5\\.000\\s+12\\.0000\\s+12\\.0001\\s+\\+0\\.1\\s+\\+0\\.001\\s+[0-9.]+"
       "\\s+pass"},
      {asLeft, "tolerance ±0\\.250 % of span"},
      {asLeft, "Result of the run:\\s+pass"},
  };
  for (const auto& e : expected) {
    const std::string part =
        e.From == asFound ? text.substr(asFound, asLeft - asFound) : text.substr(asLeft);
    EXPECT_TRUE(std::regex_search(part, std::regex(e.Row))) << e.Row << "\n" << part;
  }
  EXPECT_NE(text.find("conforms to the tolerance of ±0.250 % of span: pass"), std::string::npos);
  // The same certificate as a DCC, valid against the schema.
  int status = -1;
  const std::string lint = CommandOutput(
      "xmllint --noout --nonet --schema " QVCAL_DCC_SCHEMA " " + Dir.Path("r.xml") + " 2>&1",
      &status);
  EXPECT_EQ(status, 0) << lint;
}

TEST_F(FirstFamilyGuided, withoutOnLoadAndWithoutATerminalNothingStarts) {
  const TRun run = Run({"calibrate", "--serial", "SN-T1", Rows(kRows)});
  EXPECT_EQ(run.Status, kExitUsage);
  EXPECT_NE(run.Err.find("asks the operator at a terminal"), std::string::npos) << run.Err;
  const TRun verify = Run({"verify", "--serial", "SN-T1", Rows(kRows), "--on-load", "true"});
  EXPECT_EQ(verify.Status, kExitUsage);
  EXPECT_NE(verify.Err.find("verify wants --tolerance"), std::string::npos) << verify.Err;
  const TRun failing = Run({"calibrate", "--serial", "SN-T1", Rows(kRows), "--on-load", "exit 7"});
  EXPECT_EQ(failing.Status, kExitUsage);
  EXPECT_NE(failing.Err.find("the --on-load command ended with status 7 at row 0 of 0..4"),
            std::string::npos)
      << failing.Err;
  EXPECT_EQ(Sim.RequestCount(8), 0u);
}

TEST_F(SecondFamilyGuided, calibrateAndVerifyTheSecondFamily) {
  TSimLoadServer machine(Sim, Dir.Root());
  const TRun run = Run(With({"calibrate", "--serial", "SN-T1", Rows(kRows), "--on-load",
                             machine.Command(), "-o", Dir.Path("captured.csv")}));
  ASSERT_EQ(run.Status, kExitOk) << run.Err;
  const auto captured = Dir.Read("captured.csv");
  EXPECT_EQ(std::string(captured.begin(), captured.end()),
            "load_tf,current_ma,input_code\n0,4,1000\n2.5,8,5750\n5,12,10500\n7.5,16,15250\n"
            "10,20,20000\n");
  const TRun built =
      RunCli({"build", Dir.Path("captured.csv"), "--family", "2", "-o", Dir.Path("b.trr")});
  ASSERT_EQ(built.Status, kExitOk) << built.Err;
  EXPECT_EQ(AsVector(Sim.Table2Image()), Image("b.trr"));
  const TRun verify = Run(With({"verify", "--serial", "SN-T1", Rows(kRows), "--on-load",
                                machine.Command(), "--tolerance", "0.1"}));
  EXPECT_EQ(verify.Status, kExitOk) << verify.Err << verify.Out;
}

TEST_F(SecondFamilyGuided, aForceMachineStuckAtOneLoadIsRefusedBeforeAnythingIsWritten) {
  TSimLoadServer machine(Sim, Dir.Root());
  // From the 16 mA row on the machine stays at 5 tf.
  std::string stuck = machine.Command();
  stuck.replace(stuck.find("'load {load}'"), 13,
                "\"load $(l={load}; case $l in 7.5|10) l=5 ;; esac; echo $l)\"");
  const auto before = AsVector(Sim.Table2Image());
  const TRun run = Run(With({"calibrate", "--serial", "SN-T1", Rows(kRows), "--on-load", stuck}));
  EXPECT_EQ(run.Status, kExitRefused) << run.Out;
  EXPECT_NE(run.Err.find("row 3 (7.50 tf): the input code moved by 0 from row 2 (5.00 tf)"),
            std::string::npos)
      << run.Err;
  EXPECT_NE(run.Err.find("nothing was written"), std::string::npos) << run.Err;
  EXPECT_EQ(Sim.RequestCount(96), 0u);
  EXPECT_EQ(AsVector(Sim.Table2Image()), before);
}

TEST(GuidedRowsFile, capturedRowsReadBackAsTheSameRows) {
  const std::vector<TRow> rows = {TRow{0, 4, 400, 0}, TRow{2.5, 8, -1, 0},
                                  TRow{12.345, 19.99, 65535, 0}};
  const std::vector<TRow> back = ParseRows(RowsFileText(rows), "captured.csv");
  ASSERT_EQ(back.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(back[i].LoadTf, rows[i].LoadTf);
    EXPECT_EQ(back[i].CurrentMa, rows[i].CurrentMa);
    EXPECT_EQ(back[i].InputCode, rows[i].InputCode);
  }
  EXPECT_EQ(FillLoad("set-load {load} && echo {load}", 7.5), "set-load 7.5 && echo 7.5");
  EXPECT_EQ(FillLoad("m {load}", -0.0), "m 0");
  EXPECT_EQ(FillLoad("m {load}", 1e-7), "m 0.0000001");
}

}  // namespace
}  // namespace qvcal::cli::test
