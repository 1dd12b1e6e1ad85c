// The window's lab dialogs against a simulated transmitter: a whole verification (the operator
// confirming each load, and the force machine's command bringing it), its verdict and record;
// the journal dialog's restore of a record's table and of the table before it, and a changed
// record refused before anything is sent.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "form/journal_dialog.h"
#include "form/transmitter_dialog.h"
#include "form/verify_dialog.h"
#include "journal/journal_file.h"
#include "qv2/qv2_dev.h"
#include "sim/meter_sim.h"
#include "tests/cli/sim_load_server.h"
#include "tests/form/sim_form_fixture.h"
#include "tests/form/temp_journal.h"

namespace qvcal {
namespace {

class LabDialogs : public ::testing::Test, protected test::TTempJournal {
 protected:
  void SetUp() override { Begin("qvcal-lab-"); }
  void TearDown() override { End(); }

  // Rows 0..2 (0, 5, 10 tf; 4, 12, 20 mA) ticked under their loads and written: the
  // transmitter's output then follows the rows.
  static void Calibrate(test::TSimForm& S) {
    S.Form().StressEditChange("10.00");
    S.Form().CountControlClick(2);
    for (int r = 0; r <= 2; ++r) ASSERT_TRUE(S.Tick(r, 5.0 * r).Checked);
    S.Form().DownloadClick();
    ASSERT_TRUE(S.View().ErrorBoxes.empty()) << S.View().ErrorBoxes.front();
  }

  // Runs the dialog's verification to its end; the operator puts each step's load on and
  // confirms (Confirm), or the dialog's command does.
  static void RunToTheEnd(test::TSimForm& S, TVerifyDialog& D, bool Confirm) {
    D.StartClick();
    // A meter is reached on its poller's thread first.
    ASSERT_TRUE(S.F->Sink.PumpUntil([&] { return D.State() != TState::ConnectingMeter; }))
        << D.Prompt();
    for (int guard = 0; D.Running() && guard < 100; ++guard) {
      if (D.State() == TVerifyDialog::TState::WaitingLoad) {
        ASSERT_TRUE(Confirm);
        const cal::TVerifySession& run = *D.Run();
        S.Sim->SetLoad(run.Rows()[static_cast<size_t>(run.Current().Row)].LoadTf);
        D.ConfirmClick();
      }
      const size_t lines = D.Lines().size();
      ASSERT_TRUE(S.F->Sink.PumpUntil([&] { return !D.Running() || D.Lines().size() > lines; },
                                      std::chrono::seconds(20)))
          << D.Prompt();
    }
  }

  // A steady rule that takes every live value, three in a row.
  static void Quick(TVerifyDialog& D) {
    D.Rule.Count = 3;
    D.Rule.Interval = std::chrono::milliseconds(0);
  }

  using TState = TVerifyDialog::TState;
  static TVerifyDialog::TState Idle() { return TVerifyDialog::TState::Idle; }
};

TEST_F(LabDialogs, aWholeVerificationIsJudgedShownAndRecorded) {
  test::TSimForm s(1);
  ASSERT_TRUE(s.Started);
  ASSERT_TRUE(s.Connect());
  Calibrate(s);
  TVerifyDialog d(s.Form());
  Quick(d);
  d.ToleranceText = "0,1";  // a decimal comma as the operator types it
  d.AsFound = true;
  RunToTheEnd(s, d, true);
  ASSERT_EQ(d.State(), TVerifyDialog::TState::Done) << d.Prompt();
  ASSERT_TRUE(d.Result());
  EXPECT_TRUE(d.Result()->Pass);
  ASSERT_EQ(d.Lines().size(), 5u);  // up 0, 1, 2, down 1, 0
  EXPECT_NE(d.Lines()[3].find("вниз"), std::string::npos) << d.Lines()[3];
  EXPECT_EQ(d.Verdict().rfind("Годен", 0), 0u) << d.Verdict();
  EXPECT_EQ(d.Prompt(), TVerifyDialog::kRecorded);

  const auto records = journal::ReadJournal(Journal).Records;
  ASSERT_FALSE(records.empty());
  const journal::TJson& v = records.back();
  EXPECT_EQ(v["operation"], "verify");
  EXPECT_EQ(v["program"], "qvcal");
  EXPECT_EQ(v["verification"]["run"], "as-found");
  EXPECT_EQ(v["verification"]["points"].size(), 5u);
  EXPECT_EQ(v["verification"]["pass"], true);

  // A tolerance no real output meets: the run fails, and a failed run is a result too.
  d.ToleranceText = "0.000001";
  RunToTheEnd(s, d, true);
  ASSERT_TRUE(d.Result());
  EXPECT_FALSE(d.Result()->Pass);
  EXPECT_EQ(d.Verdict().rfind("Не годен", 0), 0u) << d.Verdict();
  EXPECT_EQ(journal::ReadJournal(Journal).Records.back()["verification"]["pass"], false);

  // Settings refused before anything starts; a run stopped records nothing.
  const size_t recorded = journal::ReadJournal(Journal).Records.size();
  for (const char* cycles : {"0", "1.5", "11", "x"}) {
    d.CyclesText = cycles;
    d.StartClick();
    EXPECT_EQ(d.State(), Idle());
    EXPECT_EQ(d.Prompt(), TVerifyDialog::kBadCycles) << cycles;
  }
  d.CyclesText = "2";
  d.ToleranceText = "0";
  d.StartClick();
  EXPECT_EQ(d.Prompt(), TVerifyDialog::kBadTolerance);
  d.ToleranceText = "0.1";
  d.StartClick();
  EXPECT_EQ(d.State(), TVerifyDialog::TState::WaitingLoad);
  EXPECT_NE(d.Prompt().find("цикл 1 из 2"), std::string::npos) << d.Prompt();
  d.StopClick();
  EXPECT_EQ(d.State(), Idle());
  EXPECT_EQ(d.Prompt(), TVerifyDialog::kStopped);
  EXPECT_EQ(journal::ReadJournal(Journal).Records.size(), recorded);
}

TEST_F(LabDialogs, aReferencePastItsDueDateStopsTheRunAsInQvctlAndTheContextIsRecorded) {
  {
    const auto store = journal::OpenJournal(journal::JournalLocation());
    journal::TInstrument i;
    i.Name = "dmm";
    i.Serial = "77";
    i.Certificate = "K-1";
    i.Due = "2020-01-01";
    store->PutInstrument(i);
  }
  test::TSimForm s(1);
  ASSERT_TRUE(s.Started);
  ASSERT_TRUE(s.Connect());
  Calibrate(s);
  TVerifyDialog d(s.Form());
  Quick(d);
  const size_t recorded = journal::ReadJournal(Journal).Records.size();
  d.StartClick();
  EXPECT_EQ(d.State(), Idle());
  EXPECT_EQ(d.Prompt(),
            "Срок поверки эталона dmm (зав. № 77, свидетельство K-1) истёк 2020-01-01; поверка "
            "не начата");
  EXPECT_EQ(journal::ReadJournal(Journal).Records.size(), recorded);

  // Overridden, the run goes on and its record says who overrode what, with the room.
  d.AllowOverdue = true;
  d.OperatorName = "Petrova";
  d.Conditions = {22.5, 40.0};
  RunToTheEnd(s, d, true);
  ASSERT_EQ(d.State(), TVerifyDialog::TState::Done) << d.Prompt();
  const journal::TJson context = journal::ReadJournal(Journal).Records.back()["context"];
  EXPECT_EQ(context["overrides"][0]["instrument"], "dmm");
  EXPECT_EQ(context["overrides"][0]["by"], "Petrova");
  EXPECT_EQ(context["conditions"]["temperature_c"], 22.5);
  EXPECT_EQ(context["conditions"]["humidity_pct"], 40.0);
  EXPECT_EQ(context["procedure"]["cycles"], 1);
  EXPECT_EQ(context["register"].size(), 1u);
}

TEST_F(LabDialogs, withAReferenceMeterItsReadingsAreTheResultAndTheTransmittersAreBeside) {
  sim::TSimConfig config;
  config.LoopOffsetMa = 0.08;  // the output stage reads 0.5 % of span high
  test::TSimForm s(1, config);
  ASSERT_TRUE(s.Started);
  ASSERT_TRUE(s.Connect());
  Calibrate(s);
  sim::TMeterSim meter([&] { return s.Sim->LoopCurrentMa(); });
  ASSERT_TRUE(meter.Start(0));
  TVerifyDialog d(s.Form());
  Quick(d);
  d.MeterAddress = "tcp:127.0.0.1:" + std::to_string(meter.TcpPort());
  RunToTheEnd(s, d, true);
  ASSERT_EQ(d.State(), TVerifyDialog::TState::Done) << d.Prompt();
  // The transmitter's own values meet 0.1 %; the loop the meter reads does not.
  EXPECT_FALSE(d.Result()->Pass) << d.Verdict();
  EXPECT_NEAR(d.Result()->LargestErrorPct, 0.5, 0.05);
  const journal::TJson v = journal::ReadJournal(Journal).Records.back();
  EXPECT_EQ(v["verification"]["reference"]["readings"], "meter");
  EXPECT_NEAR(v["verification"]["points"][1]["transmitter_ma"].get<double>(), 12.0, 0.01);
  EXPECT_NEAR(v["verification"]["points"][1]["read_ma"].get<double>(), 12.08, 0.01);
  EXPECT_EQ(v["context"]["instruments"].size(), 1u);

  // A command in the meter's place: what it prints is the reading, as with qvctl --meter-cmd.
  d.MeterAddress = "cmd:echo 12.5";
  RunToTheEnd(s, d, true);
  ASSERT_EQ(d.State(), TVerifyDialog::TState::Done) << d.Prompt();
  const journal::TJson c = journal::ReadJournal(Journal).Records.back();
  EXPECT_EQ(c["verification"]["reference"]["readings"], "meter");
  EXPECT_NEAR(c["verification"]["points"][0]["read_ma"].get<double>(), 12.5, 1e-9);
  EXPECT_NEAR(c["verification"]["points"][0]["transmitter_ma"].get<double>(), 4.0, 0.01);

  // A meter that cannot be reached ends the run before it starts.
  d.MeterAddress = "tcp:127.0.0.1:1";
  d.StartClick();
  ASSERT_TRUE(s.F->Sink.PumpUntil([&] { return !d.Running(); }));
  EXPECT_EQ(d.State(), Idle());
  EXPECT_EQ(d.Prompt().rfind("Эталонный прибор не отвечает", 0), 0u) << d.Prompt();
}

// A listener on 127.0.0.1 that takes connections and never answers: an instrument that is
// switched on but silent, whose identification waits out the meter's whole time-out.
class TSilentListener {
 public:
  TSilentListener() {
    Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (Fd < 0 || bind(Fd, reinterpret_cast<sockaddr*>(&a), n) != 0 || listen(Fd, 4) != 0 ||
        getsockname(Fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
      return;
    }
    Port = ntohs(a.sin_port);
  }
  ~TSilentListener() {
    if (Fd >= 0) close(Fd);
  }
  int Port = 0;

 private:
  int Fd = -1;
};

TEST_F(LabDialogs, theMeterIsReachedAndReadWithoutHoldingTheWindow) {
  test::TSimForm s(1);
  ASSERT_TRUE(s.Started);
  ASSERT_TRUE(s.Connect());
  Calibrate(s);
  TSilentListener silent;
  ASSERT_NE(silent.Port, 0);
  TVerifyDialog d(s.Form());
  Quick(d);
  d.MeterAddress = "tcp:127.0.0.1:" + std::to_string(silent.Port);
  int changes = 0;
  d.OnChanged = [&] { ++changes; };
  d.StartClick();
  // The click has returned while the meter is still silent: the window's thread did not wait
  // for it, and the dialog says what it is doing.
  EXPECT_EQ(d.State(), TState::ConnectingMeter);
  EXPECT_EQ(d.Prompt(), TVerifyDialog::kConnectingMeter);
  EXPECT_GE(changes, 1);
  // Meanwhile the operator can only stop, as during any step of a run.
  EXPECT_FALSE(d.SettingsEnabled());
  EXPECT_FALSE(d.StartEnabled());
  EXPECT_FALSE(d.ConfirmEnabled());
  EXPECT_TRUE(d.StopEnabled());
  d.StartClick();
  d.ConfirmClick();
  EXPECT_EQ(d.State(), TState::ConnectingMeter);
  d.StopClick();
  EXPECT_EQ(d.State(), Idle());
  EXPECT_EQ(d.Prompt(), TVerifyDialog::kStopped);

  // Waited out, the silence ends the run, reported through the form's sink.
  d.StartClick();
  ASSERT_TRUE(s.F->Sink.PumpUntil([&] { return !d.Running(); }));
  EXPECT_EQ(d.Prompt().rfind("Эталонный прибор не отвечает", 0), 0u) << d.Prompt();

  // The simulated meter in its slow fault: each reading comes late, and the window goes on
  // meanwhile (the step is being measured while the meter's answer is still on its way).
  sim::TMeterSim meter([&] { return s.Sim->LoopCurrentMa(); });
  ASSERT_TRUE(meter.Start(0));
  meter.SetReadDelay(200);
  d.MeterAddress = "tcp:127.0.0.1:" + std::to_string(meter.TcpPort());
  d.StartClick();
  EXPECT_EQ(d.State(), TState::ConnectingMeter);
  ASSERT_TRUE(s.F->Sink.PumpUntil([&] { return d.State() != TState::ConnectingMeter; }));
  ASSERT_EQ(d.State(), TState::WaitingLoad) << d.Prompt();
  s.Sim->SetLoad(0);
  d.ConfirmClick();
  EXPECT_EQ(d.State(), TState::Measuring);
  ASSERT_TRUE(s.F->Sink.PumpUntil([&] { return !d.Lines().empty() || !d.Running(); }))
      << d.Prompt();
  EXPECT_EQ(d.Lines().size(), 1u) << d.Prompt();
  EXPECT_EQ(d.State(), TState::WaitingLoad) << d.Prompt();
  // Stopped while a slow reading is under way: at once, and nothing of it comes later.
  d.StopClick();
  EXPECT_EQ(d.Prompt(), TVerifyDialog::kStopped);
}

TEST_F(LabDialogs, theForceMachinesCommandBringsEachLoadOn) {
  test::TSimForm s(1);
  ASSERT_TRUE(s.Started);
  ASSERT_TRUE(s.Connect());
  Calibrate(s);
  cli::test::TSimLoadServer server(*s.Sim, Dir.string());
  TVerifyDialog d(s.Form());
  Quick(d);
  d.LoadCommand = server.Command();
  RunToTheEnd(s, d, false);
  ASSERT_EQ(d.State(), TVerifyDialog::TState::Done) << d.Prompt();
  EXPECT_TRUE(d.Result()->Pass) << d.Verdict();
  const std::vector<std::string> loads = {"load 0", "load 5", "load 10", "load 5", "load 0"};
  EXPECT_EQ(server.Received(), loads);

  // A command that fails ends the run with its status.
  d.LoadCommand = "exit 3";
  d.StartClick();
  ASSERT_TRUE(s.F->Sink.PumpUntil([&] { return !d.Running(); }, std::chrono::seconds(20)));
  EXPECT_NE(d.Prompt().find("кодом 3"), std::string::npos) << d.Prompt();
  // A command still running when the dialog goes is stopped.
  d.LoadCommand = "sleep 30";
  d.StartClick();
  EXPECT_EQ(d.State(), TVerifyDialog::TState::LoadRunning);
}

TEST_F(LabDialogs, theJournalRestoresARecordsTableAndTheTableBeforeIt) {
  test::TSimForm s(1);
  ASSERT_TRUE(s.Started);
  ASSERT_TRUE(s.Connect());
  const auto original = s.Sim->Table1Image();
  Calibrate(s);
  const auto written = s.Sim->Table1Image();
  ASSERT_NE(written, original);

  TJournalDialog j(s.Form());
  ASSERT_EQ(j.Lines().size(), 1u) << j.Status();
  EXPECT_NE(j.Lines()[0].find("запись таблицы — выполнено"), std::string::npos) << j.Lines()[0];
  EXPECT_FALSE(j.RestoreEnabled());  // nothing selected
  j.Select(0);
  ASSERT_TRUE(j.RestoreBeforeEnabled());
  ASSERT_TRUE(j.RestoreEnabled());

  // The operator says no: nothing happens.
  s.View().YesNoAnswer = false;
  j.RestoreBeforeClick();
  EXPECT_EQ(s.Sim->Table1Image(), written);
  s.View().YesNoAnswer = true;
  j.RestoreBeforeClick();
  EXPECT_EQ(j.Status(), TJournalDialog::kRestored);
  EXPECT_EQ(s.Sim->Table1Image(), original);
  ASSERT_EQ(j.Lines().size(), 2u);  // newest first
  EXPECT_NE(j.Lines()[0].find("восстановление — выполнено"), std::string::npos) << j.Lines()[0];
  const journal::TJson restore = j.Records()[0];
  EXPECT_EQ(restore["readback"], "match");
  EXPECT_EQ(restore["source"], j.Records()[1]["id"].get<std::string>() + " before");

  j.Select(1);
  j.RestoreClick();
  EXPECT_EQ(s.Sim->Table1Image(), written);
  EXPECT_TRUE(s.View().ErrorBoxes.empty()) << s.View().ErrorBoxes.front();

  // A record whose table was changed after it was written is refused with nothing sent.
  journal::TJson changed = j.Records()[0];
  std::string hex = changed["image"];
  hex[10] = hex[10] == '0' ? '1' : '0';
  changed["image"] = hex;
  const auto writes = s.Sim->RequestCount(qv2::kCmdLoadTable);
  EXPECT_NE(s.Form().RestoreRecord(changed, false).find("Контрольная сумма"), std::string::npos);
  EXPECT_EQ(s.Sim->RequestCount(qv2::kCmdLoadTable), writes);
  EXPECT_EQ(s.Sim->Table1Image(), written);
}

// The journal is the record of one transmitter, found by its serial wherever it was connected:
// another serial's records are not among them, and its history sets each as-found run against
// the as-left run before it.
TEST_F(LabDialogs, theJournalShowsThisSerialsRecordsAndTheDriftSinceItLastLeft) {
  test::TSimForm s(1);
  ASSERT_TRUE(s.Started);
  ASSERT_TRUE(s.Connect());
  const std::string serial = s.View().SerialAnswer;
  Calibrate(s);
  TVerifyDialog d(s.Form());
  d.Rule.Count = 3;
  d.Rule.Interval = std::chrono::milliseconds(0);
  // A reference whose reading is known exactly: 12,5 mA as it left, 12,6 mA as found.
  d.MeterAddress = "cmd:echo 12.5";
  RunToTheEnd(s, d, true);
  ASSERT_EQ(d.State(), TVerifyDialog::TState::Done) << d.Prompt();
  // The run takes the operator and the room from the transmitter dialog.
  TTransmitterEntry entered = s.Form().Entry();
  entered.Operator = "Сидоров";
  entered.TemperatureC = 19.5;
  s.Form().SetEntry(entered);
  RunToTheEnd(s, d, true);
  const journal::TJson asLeft = journal::ReadJournal(Journal).Records.back();
  EXPECT_EQ(asLeft["operator"], "Сидоров");
  EXPECT_EQ(asLeft["context"]["conditions"], journal::TJson::parse(R"({"temperature_c": 19.5})"));
  EXPECT_EQ(asLeft["context"]["procedure"]["cycles"], 1);
  TTransmitterEntry other = s.Form().Entry();
  other.Serial = "SN-OTHER";
  s.Form().SetEntry(other);
  Calibrate(s);
  const journal::TJson otherWrite = journal::ReadJournal(Journal).Records.back();
  ASSERT_EQ(otherWrite["serial"], "SN-OTHER");
  TTransmitterEntry back = s.Form().Entry();
  back.Serial = serial;
  s.Form().SetEntry(back);
  d.MeterAddress = "cmd:echo 12.6";
  d.AsFound = true;
  RunToTheEnd(s, d, true);
  ASSERT_EQ(d.State(), TVerifyDialog::TState::Done) << d.Prompt();

  TJournalDialog j(s.Form());
  ASSERT_EQ(j.Lines().size(), 4u) << j.Status();  // the write and the three runs, newest first
  for (const journal::TJson& r : j.Records()) EXPECT_EQ(r["serial"], serial) << r.dump();
  EXPECT_NE(j.Lines()[0].find("(до регулировки)"), std::string::npos) << j.Lines()[0];
  EXPECT_NE(j.Lines()[3].find("запись таблицы"), std::string::npos) << j.Lines()[3];
  ASSERT_EQ(j.History().size(), 4u);  // oldest first
  EXPECT_EQ(j.History()[2].find("дрейф"), std::string::npos) << j.History()[2];
  // 0,1 mA of a 16 mA span.
  EXPECT_NE(j.History()[3].find("дрейф с "), std::string::npos) << j.History()[3];
  EXPECT_NE(j.History()[3].find(": до 0,625 % диапазона"), std::string::npos) << j.History()[3];

  // Another serial's table goes in only when the operator confirms, the question naming both.
  const auto held = s.Sim->Table1Image();
  const size_t recorded = journal::ReadJournal(Journal).Records.size();
  s.View().YesNoAnswer = false;
  EXPECT_FALSE(s.Form().RestoreRecord(otherWrite, false).empty());
  ASSERT_FALSE(s.View().Questions.empty());
  const std::string question = s.View().Questions.back();
  EXPECT_NE(question.find("SN-OTHER"), std::string::npos) << question;
  EXPECT_NE(question.find(serial), std::string::npos) << question;
  EXPECT_EQ(s.Sim->Table1Image(), held);
  EXPECT_EQ(journal::ReadJournal(Journal).Records.size(), recorded);
  s.View().YesNoAnswer = true;
  EXPECT_EQ(s.Form().RestoreRecord(otherWrite, false), "");
  const journal::TJson restored = journal::ReadJournal(Journal).Records.back();
  EXPECT_EQ(restored["operation"], "restore");
  EXPECT_EQ(restored["serial"], serial);  // the transmitter it went into
  EXPECT_EQ(restored["source"], otherWrite["id"]);
}

// Where the records go is the window's setting: a store that opens is taken (a server's
// password left out), one that does not is refused and the setting stays.
TEST_F(LabDialogs, theJournalsStoreSettingTakesOnlyAStoreThatOpens) {
  test::TSimForm s(1);
  ASSERT_TRUE(s.Started);
  ASSERT_TRUE(s.Connect());
  TJournalDialog j(s.Form());
  EXPECT_EQ(j.StoreEdit, "");
  EXPECT_EQ(j.StoreShown().rfind(TJournalDialog::kStoreDefault, 0), 0u) << j.StoreShown();

  const std::string lab = (Dir / "lab.db").string();
  j.StoreEdit = "  " + lab + " ";
  j.ApplyStoreClick();
  EXPECT_EQ(j.Status(), TJournalDialog::kStoreChanged);
  EXPECT_EQ(s.Form().RecordsSetting(), lab);
  EXPECT_EQ(s.Form().Settings().Records, lab);
  EXPECT_EQ(j.StoreShown(), lab);
  s.Form().SetNullClick();
  const auto records = journal::ReadJournal(lab).Records;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.back()["operation"], "zero set");

  // A folder that cannot be made (a file stands in its place), a server that does not answer.
  std::ofstream(Dir / "plain") << "not a folder";
  for (const std::string& bad :
       {(Dir / "plain" / "x.db").string(),
        std::string("postgresql://lab:s3cret@127.0.0.1:1/qv?connect_timeout=2")}) {
    j.StoreEdit = bad;
    j.ApplyStoreClick();
    EXPECT_EQ(j.Status().rfind("Хранилище записей не открывается", 0), 0u) << j.Status();
    EXPECT_EQ(j.Status().find("s3cret"), std::string::npos) << j.Status();
    EXPECT_EQ(j.StoreEdit.find("s3cret"), std::string::npos) << j.StoreEdit;
    EXPECT_EQ(s.Form().RecordsSetting(), lab);
  }
  // Back to the default.
  j.StoreEdit = "";
  j.ApplyStoreClick();
  EXPECT_EQ(s.Form().RecordsSetting(), "");
  EXPECT_EQ(journal::JournalLocation().Path, (Dir / "journal.db").string());
}

TEST_F(LabDialogs, theJournalMakesTheCertificateOfACalibrationAndOfNothingElse) {
  test::TSimForm s(1);
  ASSERT_TRUE(s.Started);
  ASSERT_TRUE(s.Connect());
  Calibrate(s);
  TJournalDialog j(s.Form());
  ASSERT_EQ(j.Lines().size(), 1u) << j.Status();
  j.Select(0);
  EXPECT_FALSE(j.ReportEnabled());  // a table write that nothing verified

  TVerifyDialog d(s.Form());
  Quick(d);
  d.ToleranceText = "0.5";
  RunToTheEnd(s, d, true);
  ASSERT_EQ(d.State(), TVerifyDialog::TState::Done) << d.Prompt();
  j.Reload();
  ASSERT_EQ(j.Lines().size(), 2u);
  j.Select(1);  // the write, now with its as-left run
  ASSERT_TRUE(j.ReportEnabled());
  const std::string pdf = (Dir / "certificate.pdf").string();
  j.AskReportPath = [&] { return pdf; };
  j.ReportClick();
  EXPECT_EQ(j.Status(), "Отчёт записан: " + pdf);
  std::string text;
  if (FILE* p = popen(("pdftotext -q " + pdf + " -").c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    pclose(p);
  }
  EXPECT_NE(text.find("Results as left (after adjustment)"), std::string::npos) << text;
  EXPECT_NE(text.find("page 1 of"), std::string::npos);

  // The table put back is history, not a certificate.
  s.View().YesNoAnswer = true;
  j.RestoreBeforeClick();
  j.Select(0);
  EXPECT_NE(j.Records()[0]["operation"], "write");
  EXPECT_FALSE(j.ReportEnabled());
}

}  // namespace
}  // namespace qvcal
