// The transmitter's entry in the window against a simulated transmitter: no table change and no
// verification without a serial (cancelling the question leaves the transmitter as it was),
// every record carrying the identity and the bench conditions, and the entry holding for the
// same transmitter only.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "form/transmitter_dialog.h"
#include "form/verify_dialog.h"
#include "journal/journal_file.h"
#include "tests/form/sim_form_fixture.h"
#include "tests/form/temp_journal.h"

namespace qvcal {
namespace {

class TransmitterEntry : public ::testing::Test, protected test::TTempJournal {
 protected:
  void SetUp() override { Begin("qvcal-entry-"); }
  void TearDown() override { End(); }
  std::vector<journal::TJson> Records() const { return journal::ReadJournal(Journal).Records; }
  // Rows 0..2 ticked under 0, 5 and 10 tf: a table that can be written.
  static void TickRows(test::TSimForm& S) {
    S.Form().StressEditChange("10.00");
    S.Form().CountControlClick(2);
    for (int r = 0; r <= 2; ++r) ASSERT_TRUE(S.Tick(r, 5.0 * r).Checked);
  }
  static void Enter(TMainForm& Form, const std::string& Serial) {
    TTransmitterEntry e = Form.Entry();
    e.Serial = Serial;
    Form.SetEntry(e);
  }
};

TEST_F(TransmitterEntry, eachChangeOfTheTableAndAVerificationAskForTheSerialFirst) {
  test::TSimForm s(1);
  ASSERT_TRUE(s.Started);
  ASSERT_TRUE(s.Connect());
  TickRows(s);
  test::TRecordingView& v = s.View();
  const std::string file = (Dir / "table.trr").string();
  v.SaveAnswer = file;
  s.Form().SaveBtnClick();  // reading the table out changes nothing: no serial needed
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(v.TransmitterDialogs, 0);

  // A record of this transmitter's table, for the restore below.
  v.SerialAnswer = "SN-100";
  s.Form().DownloadClick();
  ASSERT_TRUE(v.ErrorBoxes.empty()) << v.ErrorBoxes.front();
  ASSERT_EQ(v.TransmitterDialogs, 1);
  const journal::TJson written = Records().back();
  EXPECT_EQ(written["serial"], "SN-100");
  // Asked once per transmitter: the next write goes without a question.
  TickRows(s);
  s.Form().DownloadClick();
  ASSERT_TRUE(v.ErrorBoxes.empty()) << v.ErrorBoxes.front();
  EXPECT_EQ(v.TransmitterDialogs, 1);

  // The operator releases the link: the next transmitter may be another, so it asks again;
  // cancelled, nothing reaches the transmitter or the records.
  s.Form().ConBtnClick(false);
  ASSERT_TRUE(s.Connect());
  EXPECT_TRUE(s.Form().Entry().Serial.empty());
  TickRows(s);
  v.SerialAnswer.clear();
  v.OpenAnswer = file;
  TVerifyDialog verify(s.Form());
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"write", [&] { s.Form().DownloadClick(); }},
      {"load", [&] { s.Form().LoadBtnClick(); }},
      {"restore",
       [&] { EXPECT_EQ(s.Form().RestoreRecord(written, false), TTransmitterDialog::kNeedSerial); }},
      {"verify",
       [&] {
         verify.StartClick();
         EXPECT_EQ(verify.State(), TVerifyDialog::TState::Idle);
         EXPECT_EQ(verify.Prompt(), TTransmitterDialog::kNeedSerial);
       }},
  };
  const size_t records = Records().size();
  const sim::TTable1Image held = s.Sim->Table1Image();
  for (const auto& [name, run] : operations) {
    const int asked = v.TransmitterDialogs;
    s.Sim->ResetCounters();
    v.Progress.clear();
    run();
    EXPECT_EQ(v.TransmitterDialogs, asked + 1) << name;
    EXPECT_EQ(Records().size(), records) << name;
    EXPECT_TRUE(s.Sim->Table1Image() == held) << name;
    EXPECT_TRUE(v.Progress.empty()) << name;
    EXPECT_TRUE(v.ErrorBoxes.empty()) << name << ": " << v.ErrorBoxes.front();
  }
}

TEST_F(TransmitterEntry, everyRecordCarriesTheIdentityAndTheBenchConditions) {
  test::TSimForm s(1);
  ASSERT_TRUE(s.Started);
  ASSERT_TRUE(s.Connect());
  s.View().OnTransmitterDialog = [](TTransmitterDialog& D) {
    D.Serial = "SN-200";
    D.Model = "QV2.2-10";
    D.Customer = "ООО «Весы»";
    D.Operator = "Иванов";
    D.Temperature = "21,5";
    D.Humidity = "40";
    D.OkClick();
  };
  TickRows(s);
  s.Form().DownloadClick();
  ASSERT_TRUE(s.View().ErrorBoxes.empty()) << s.View().ErrorBoxes.front();
  s.Form().SetNullClick();  // setting the zero asks nothing but is recorded the same way
  const auto records = Records();
  ASSERT_GE(records.size(), 3u);  // the write's started and final records, the zero's
  for (const journal::TJson& r : records) {
    EXPECT_EQ(r["serial"], "SN-200") << r.dump();
    EXPECT_EQ(r["model"], "QV2.2-10");
    EXPECT_EQ(r["customer"], "ООО «Весы»");
    EXPECT_EQ(r["operator"], "Иванов");
    EXPECT_EQ(r["program"], "qvcal");
    // The shape the certificate reads.
    EXPECT_EQ(r["context"], journal::TJson::parse(
                                R"({"conditions": {"temperature_c": 21.5, "humidity_pct": 40}})"))
        << r.dump();
  }
  // Conditions not measured are not recorded as anything.
  TTransmitterEntry e = s.Form().Entry();
  e.TemperatureC.reset();
  s.Form().SetEntry(e);
  s.Form().SetNullClick();
  EXPECT_EQ(Records().back()["context"],
            journal::TJson::parse(R"({"conditions": {"humidity_pct": 40}})"));
  e.HumidityPct.reset();
  s.Form().SetEntry(e);
  s.Form().SetNullClick();
  EXPECT_FALSE(Records().back().contains("context")) << Records().back().dump();
}

TEST_F(TransmitterEntry, itHoldsForTheSameTransmitterAndGoesWithAnother) {
  test::TSimForm s(1);
  ASSERT_TRUE(s.Started);
  // Entered before any transmitter is connected: it is for the first one that connects.
  TTransmitterEntry e;
  e.Serial = "SN-300";
  e.Operator = "Петров";
  e.TemperatureC = 20;
  s.Form().SetEntry(e);
  ASSERT_TRUE(s.Connect());
  EXPECT_EQ(s.Form().Entry().Serial, "SN-300");

  const auto loseAndFindAgain = [&](const char* Ident) {
    s.Sim->SetFault(sim::TFault::NoAnswer, true);
    ASSERT_TRUE(s.F->Sink.PumpUntil([&] { return !s.Form().Connected; }, test::kConnectTimeout));
    if (Ident) s.Sim->SetIdent(Ident);
    s.Sim->ClearFaults();
    ASSERT_TRUE(s.F->Sink.PumpUntil([&] { return s.Form().Connected; }, test::kConnectTimeout));
  };
  // The link lost and found again on the same transmitter: nothing to enter again.
  loseAndFindAgain(nullptr);
  EXPECT_EQ(s.Form().Entry().Serial, "SN-300");
  ASSERT_TRUE(s.Form().Entry().TemperatureC);
  // Found again with another identification: another transmitter, whose serial is unknown.
  loseAndFindAgain("QV2.7");
  EXPECT_EQ(s.Form().Entry().Serial, "");
  EXPECT_FALSE(s.Form().Entry().TemperatureC);
  EXPECT_EQ(s.Form().Entry().Operator, "Петров");  // the operator is still at the bench
  // Entered for this one, it holds for it.
  Enter(s.Form(), "SN-301");
  loseAndFindAgain(nullptr);
  EXPECT_EQ(s.Form().Entry().Serial, "SN-301");
  // Released by the operator: the next connect is taken for another transmitter.
  s.Form().ConBtnClick(false);
  EXPECT_EQ(s.Form().Entry().Serial, "");
  EXPECT_EQ(s.Form().Entry().Operator, "Петров");
}

}  // namespace
}  // namespace qvcal
