// The form core with a simulated transmitter of each family: connecting, capturing codes by
// ticks, the downloads with their failures, files, a command left unanswered and a close
// asked for during a transfer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>

#include "journal/journal_file.h"
#include "link/rs_level.h"
#include "qv2/qv2_dev.h"
#include "qv2/qv2_table.h"
#include "qv2_1/qv2_1_dev.h"
#include "qv2_1/qv2_1_table.h"
#include "tests/form/sim_form_fixture.h"

namespace qvcal {
namespace {

using TPairs = std::vector<std::pair<uint16_t, uint16_t>>;

// The completed records of a journal (each change of a table is also recorded as started
// before it).
std::vector<journal::TJson> CompletedRecords(const std::string& Path) {
  std::vector<journal::TJson> done;
  for (auto& r : journal::ReadJournal(Path).Records) {
    if (r.value("outcome", "") != "started") done.push_back(r);
  }
  return done;
}

TEST(MainFormDeviceTest, firstFamilyConnectsAndWritesTheTableOfTheTickedRows) {
  test::TSimForm s(1);
  ASSERT_TRUE(s.Started);
  ASSERT_TRUE(s.Connect());
  test::TRecordingView& v = s.View();
  EXPECT_EQ(v.Panels[0], "SIM1 (reg)");
  EXPECT_EQ(v.Panels[2], "QV2.2");
  EXPECT_EQ(v.Panels[3], TMainForm::kTableInactive);
  EXPECT_EQ(v.State(TControl::Label1).Text, "Макс. нагрузка");
  EXPECT_EQ(v.State(TControl::SetNull).Text, "Установить нуль");
  for (int i = 0; i < kControlCount; ++i) {
    const auto c = static_cast<TControl>(i);
    if (ControlParent(c) == static_cast<int>(TControl::Panel3)) {
      EXPECT_TRUE(v.State(c).Enabled) << ControlName(c);
    }
  }
  EXPECT_EQ(s.Form().LampColour(), clGreen);
  EXPECT_EQ(s.Form().PointTable.EnabledItems(), 5);

  // The 4..20 mA range; rows 1..4 ticked, so the zero and full-load points are added.
  s.Form().ModeClick(false);
  qv2::TTable expected;
  for (int r : {1, 2, 3, 4}) {
    const TPointItem item = s.Tick(r, 2.0 * r);
    ASSERT_TRUE(item.Checked);
    ASSERT_EQ(item.HwValue, s.Sim->InputCode());
    ASSERT_TRUE(expected.AppendPoint(static_cast<uint16_t>(item.HwValue), false, item.Current));
  }
  ASSERT_TRUE(expected.PrependZeroPoint(false));
  ASSERT_TRUE(expected.AppendExtrapolatedPoint());
  ASSERT_TRUE(expected.BuildImage(false));

  v.Log.clear();
  s.Form().DownloadClick();
  EXPECT_TRUE(v.ErrorBoxes.empty());
  const sim::TTable1Image held = s.Sim->Table1Image();
  EXPECT_TRUE(std::equal(held.begin(), held.end(), expected.Image.begin()));
  EXPECT_EQ(v.Progress.back(), 15);
  // Shown, moved, refreshed as a fresh connection, hidden.
  const int shown = v.Find("SetVisible DownloadPanel 1");
  const int progress = v.Find("Progress");
  const int refreshed = v.Find("Panel 3 " + std::string(TMainForm::kTableActive));
  const int hidden = v.FindLast("SetVisible DownloadPanel 0");
  EXPECT_TRUE(shown >= 0 && shown < progress && progress < refreshed && refreshed < hidden);
  EXPECT_FALSE(v.State(TControl::DownloadPanel).Visible);
  for (int i = 0; i <= 5; ++i) {
    EXPECT_FALSE(s.F->Item(i).Checked);
    EXPECT_EQ(s.F->Item(i).HwValue, -1);
  }
  EXPECT_TRUE(s.Form().Conn.Dev2()->Table.Points.empty());
  // The poll job runs again.
  s.Sim->ResetCounters();
  EXPECT_TRUE(s.F->Sink.PumpUntil([&] { return s.Sim->RequestCount(qv2::kCmdOutputCode) > 2; },
                                  test::kConnectTimeout));
}

// Both families show why a download failed while the progress panel is still up and the poll
// job still held back, and keep the rows for another try.
TEST(MainFormDeviceTest, aFailedDownloadShowsItsReasonBeforeThePanelGoes) {
  for (int family : {1, 2}) {
    SCOPED_TRACE(family);
    test::TSimForm s(family);
    ASSERT_TRUE(s.Started);
    ASSERT_TRUE(s.Connect());
    test::TRecordingView& v = s.View();
    for (int r : {0, 2, 5}) ASSERT_TRUE(s.Tick(r, 2.0 * r).Checked);
    const int code2 = s.F->Item(2).HwValue;
    s.Sim->SetFault(family == 1 ? sim::TFault::NeverReady : sim::TFault::RefuseTable, true);
    bool panelUpAtBox = false;
    int pollsAfterWrite = -1;
    const uint8_t poll = family == 1 ? qv2::kCmdOutputCode : 48;
    const uint8_t write = family == 1 ? qv2::kCmdLoadTable : 96;
    const size_t cmdAt = family == 1 ? 1 : 4;  // the command's place in a request packet
    // From the moment the table goes out until the box, the poll job is held back, although
    // the table write inside the download takes and gives back a pause of its own. (A poll
    // pass under way when the download began may still end before the write.)
    v.OnErrorBox = [&](const std::string&) {
      panelUpAtBox = v.State(TControl::DownloadPanel).Visible;
      // An operator reads the box for a while, and its loop lets the workers' messages in:
      // no poll comes meanwhile either.
      const uint64_t before = s.Sim->RequestCount(poll);
      s.F->Sink.PumpUntil([&] { return s.Sim->RequestCount(poll) > before; },
                          std::chrono::milliseconds(300));
      pollsAfterWrite = 0;
      bool written = false;
      for (const auto& request : s.Sim->RecentRequests()) {
        if (request.size() <= cmdAt) continue;
        written = written || request[cmdAt] == write;
        if (written && request[cmdAt] == poll) ++pollsAfterWrite;
      }
    };
    v.Log.clear();
    s.Sim->ResetCounters();
    s.Form().DownloadClick();
    // The system's message, and what the transmitter holds after it: the table read again.
    EXPECT_EQ(v.ErrorBoxes, std::vector<std::string>{std::string(TMainForm::kCannotWrite) + "\n" +
                                                     TMainForm::kHoldsBefore});
    EXPECT_TRUE(panelUpAtBox);
    EXPECT_EQ(pollsAfterWrite, 0);
    EXPECT_LT(v.Find("ErrorBox"), v.FindLast("SetVisible DownloadPanel 0"));
    EXPECT_FALSE(v.State(TControl::DownloadPanel).Visible);
    EXPECT_TRUE(s.F->Item(2).Checked);
    EXPECT_EQ(s.F->Item(2).HwValue, code2);
    EXPECT_TRUE(s.Form().Connected);

    // Once the transmitter takes tables again the same rows are written.
    v.ErrorBoxes.clear();
    v.OnErrorBox = nullptr;
    s.Sim->ClearFaults();
    s.Form().DownloadClick();
    EXPECT_TRUE(v.ErrorBoxes.empty());
    EXPECT_FALSE(s.F->Item(2).Checked);
  }
}

// A download that ends in a failure thrown on the way (here by the window showing its box)
// still takes the panel away and lets the poll job run again.
TEST(MainFormDeviceTest, aDownloadEndedByAThrownFailureStillResumesThePollJob) {
  for (int family : {1, 2}) {
    SCOPED_TRACE(family);
    test::TSimForm s(family);
    ASSERT_TRUE(s.Started);
    ASSERT_TRUE(s.Connect());
    test::TRecordingView& v = s.View();
    for (int r : {0, 2, 5}) ASSERT_TRUE(s.Tick(r, 2.0 * r).Checked);
    s.Sim->SetFault(family == 1 ? sim::TFault::NeverReady : sim::TFault::RefuseTable, true);
    bool thrown = false;
    v.OnErrorBox = [&](const std::string&) {
      if (thrown) return;
      thrown = true;
      throw std::runtime_error("the box could not be shown");
    };
    s.Form().DownloadClick();
    EXPECT_TRUE(thrown);
    EXPECT_FALSE(v.State(TControl::DownloadPanel).Visible);
    EXPECT_FALSE(s.Form().Busy());
    const uint8_t poll = family == 1 ? qv2::kCmdOutputCode : 48;
    s.Sim->ResetCounters();
    EXPECT_TRUE(
        s.F->Sink.PumpUntil([&] { return s.Sim->RequestCount(poll) > 2; }, test::kConnectTimeout));
  }
}

TEST(MainFormDeviceTest, secondFamilyRefusesBadPointsWithoutSendingAnything) {
  test::TSimForm s(2);
  ASSERT_TRUE(s.Started);
  ASSERT_TRUE(s.Connect());
  test::TRecordingView& v = s.View();
  EXPECT_EQ(v.Panels[2], "QV Stand");
  EXPECT_EQ(v.Panels[3], TMainForm::kTableActive);
  EXPECT_EQ(v.State(TControl::Label1).Text, "Ном. нагрузка");
  EXPECT_EQ(v.State(TControl::SetNull).Text, "Корректировка нуля");
  for (TControl c :
       {TControl::ResetNull, TControl::EraseTable, TControl::RadioButton1, TControl::Mode24}) {
    EXPECT_FALSE(v.State(c).Enabled) << ControlName(c);
  }
  EXPECT_TRUE(v.State(TControl::Mode24).Checked);
  const sim::TTable2Image before = s.Sim->Table2Image();

  s.Form().CountControlClick(20);
  for (int r = 0; r < 16; ++r) ASSERT_TRUE(s.Tick(r, 0.5 * r).Checked);
  v.Log.clear();
  s.Form().DownloadClick();
  EXPECT_EQ(v.ErrorBoxes, std::vector<std::string>{TMainForm::kTooManyPoints});
  EXPECT_EQ(v.Find("SetVisible DownloadPanel 1"), -1);
  EXPECT_TRUE(s.Sim->Table2Image() == before);

  // Fifteen are accepted, but not a current too far from 4 mA.
  v.ErrorBoxes.clear();
  ASSERT_FALSE(s.Tick(15, 7.5).Checked);
  s.TypeIntoCell(4, 1, "50");
  s.Form().DownloadClick();
  ASSERT_EQ(v.ErrorBoxes.size(), 1u);
  EXPECT_FALSE(v.ErrorBoxes[0].empty());
  EXPECT_TRUE(s.Sim->Table2Image() == before);
  EXPECT_TRUE(s.F->Item(4).Checked);

  v.ErrorBoxes.clear();
  s.TypeIntoCell(4, 1, "7.2");
  TPairs pairs;
  for (int r = 0; r < 15; ++r) {
    pairs.emplace_back(static_cast<uint16_t>(s.F->Item(r).HwValue),
                       static_cast<uint16_t>(qv2_1::OutputCodeForCurrent(s.F->Item(r).Current)));
  }
  s.Form().DownloadClick();
  EXPECT_TRUE(v.ErrorBoxes.empty()) << v.ErrorBoxes.front();
  EXPECT_TRUE(s.Sim->Table2Image() == sim::MakeTable2Image(pairs));
}

TEST(MainFormDeviceTest, eachFailedLoadIsReportedOnce) {
  test::TSimForm s(2);
  ASSERT_TRUE(s.Started);
  ASSERT_TRUE(s.Connect());
  test::TRecordingView& v = s.View();
  const std::string firstFamilyFile = s.Dir + "/first.trr";
  {
    std::ofstream out(firstFamilyFile, std::ios::binary);
    out << "QV2.x" << std::string(8192, '\0');
  }
  struct TCase {
    std::string Path;
    std::string Box;
  };
  // Files qvctl load refuses too: one byte of the table changed (its CRC no longer matches),
  // bytes after the table, a table of one point.
  const auto good = sim::DefaultTable2Image();
  const auto writeFile = [&](const std::string& Name, std::string Bytes) {
    std::ofstream(s.Dir + "/" + Name, std::ios::binary) << Bytes;
    return s.Dir + "/" + Name;
  };
  std::string damaged = "QV2.3" + std::string(good.begin(), good.end());
  damaged[5 + 2] ^= 0x01;
  const auto onePoint = sim::MakeTable2Image({{1000, 0}});
  const std::vector<TCase> cases{
      {firstFamilyFile, qv2_1::kWrongFileKindText},
      {s.Dir + "/missing.trr", TMainForm::kFileRefused},
      {writeFile("damaged.trr", damaged), TMainForm::kFileRefused},
      {writeFile("long.trr", "QV2.3" + std::string(good.begin(), good.end()) + "junk"),
       TMainForm::kFileRefused},
      {writeFile("one.trr", "QV2.3" + std::string(onePoint.begin(), onePoint.end())),
       TMainForm::kPointsError},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    v.ErrorBoxes.clear();
    v.OpenAnswer = c.Path;
    s.Form().LoadBtnClick();
    EXPECT_EQ(v.ErrorBoxes, std::vector<std::string>{c.Box});
    EXPECT_FALSE(v.State(TControl::DownloadPanel).Visible);
  }
  // Cancelled dialogs change nothing.
  v.ErrorBoxes.clear();
  v.OpenAnswer.clear();
  v.SaveAnswer.clear();
  s.Form().LoadBtnClick();
  s.Form().SaveBtnClick();
  EXPECT_TRUE(v.ErrorBoxes.empty());
  std::vector<std::string> dialogs(cases.size() + 1, "Open");
  dialogs.push_back("Save");
  EXPECT_EQ(v.DialogsRun, dialogs);
}

TEST(MainFormDeviceTest, anUnansweredZeroCommandSearchesAgain) {
  test::TSimForm s(1);
  ASSERT_TRUE(s.Started);
  ASSERT_TRUE(s.Connect());
  s.Tick(1, 1.0);
  s.Sim->SetFault(sim::TFault::NoAnswer, true, qv2::kCmdSetZero, 1);
  s.View().Log.clear();
  s.Form().SetNullClick();
  EXPECT_GE(s.View().Find("SetChecked ConBtn 0"), 0);
  EXPECT_TRUE(s.Form().ConBtnDown());
  EXPECT_TRUE(s.F->Sink.PumpUntil([&] { return s.Form().Connected; }, test::kConnectTimeout));
  EXPECT_FALSE(s.F->Item(1).Checked);
  EXPECT_TRUE(s.View().ErrorBoxes.empty());
}

TEST(MainFormDeviceTest, aCloseDuringATransferWaitsForItsEndAndThenStopsEverything) {
  test::TSimForm s(1);
  ASSERT_TRUE(s.Started);
  ASSERT_TRUE(s.Connect());
  for (int r : {0, 5}) ASSERT_TRUE(s.Tick(r, 2.0 * r).Checked);
  bool allowed = true;
  s.View().OnProgress = [&](int Value) {
    if (Value == 5) allowed = s.Form().CloseQuery();
  };
  s.Form().DownloadClick();
  EXPECT_FALSE(allowed);
  EXPECT_EQ(s.View().CloseRequests, 1);
  EXPECT_TRUE(s.View().ErrorBoxes.empty());
  EXPECT_TRUE(s.Sim->Table1Active());  // the transfer went through whole
  ASSERT_TRUE(s.Form().CloseQuery());
  s.Form().Shutdown();
  EXPECT_FALSE(s.Form().Conn.Dev2());
  s.Sim->ResetCounters();
  EXPECT_FALSE(
      s.Sim->WaitFor([&] { return s.Sim->ExchangeCount() > 0; }, std::chrono::milliseconds(300)));
}

TEST(MainFormDeviceTest, theWindowsTableCommandsAreRecordedInTheJournal) {
  const std::string dir = std::filesystem::temp_directory_path() /
                          ("qvcal-form-journal-" + std::to_string(std::random_device{}()));
  const std::string path = dir + "/journal.jsonl";
  setenv("QVCAL_JOURNAL", path.c_str(), 1);
  {
    test::TSimForm s(1);
    ASSERT_TRUE(s.Started);
    ASSERT_TRUE(s.Connect());
    for (int r : {1, 2, 3, 4}) ASSERT_TRUE(s.Tick(r, 2.0 * r).Checked);
    s.Form().DownloadClick();
    s.Form().ResetNullClick();
    const auto records = CompletedRecords(path);
    ASSERT_EQ(records.size(), 2u);
    const auto held = s.Sim->Table1Image();
    EXPECT_EQ(journal::ImageOfRecord(records[0]), std::vector<uint8_t>(held.begin(), held.end()));
    EXPECT_EQ(records[0]["program"], "qvcal");
    EXPECT_EQ(records[0]["ident"], "QV2.2");
    EXPECT_EQ(records[0]["range"], "0..24 mA");
    EXPECT_EQ(records[0]["outcome"], "done");
    EXPECT_EQ(records[0]["rows"][2]["ticked"], true);
    EXPECT_EQ(records[0]["rows"][2]["code"], records[0]["points"][2][0]);
    EXPECT_EQ(records[1]["operation"], "zero reset");
    EXPECT_TRUE(s.View().ErrorBoxes.empty()) << s.View().ErrorBoxes.front();

    // A journal that cannot be written is said once, and the commands go on.
    setenv("QVCAL_JOURNAL", "/proc/qvcal-test/journal.jsonl", 1);
    s.Form().ResetNullClick();
    s.Form().ResetNullClick();
    ASSERT_EQ(s.View().ErrorBoxes.size(), 1u);
    EXPECT_EQ(s.View().ErrorBoxes[0].rfind("Журнал калибровки не записан: ", 0), 0u);
  }
  unsetenv("QVCAL_JOURNAL");
  std::filesystem::remove_all(dir);
}

std::string FileBytes(const std::filesystem::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Ticked rows that cannot make a table are refused with nothing sent, for both families; a
// table that falls from start to end is written.
TEST(MainFormDeviceTest, ticksThatCannotMakeATableAreRefused) {
  struct TCase {
    const char* Name;
    std::vector<int> Rows;                           // ticked rows (count 5)
    std::vector<std::pair<int, std::string>> Typed;  // current typed into a row
    bool SameLoad;                                   // every row ticked at one load
    bool Written;
  };
  const std::vector<TCase> cases{
      {"one point", {2}, {}, false, false},
      {"currents turn back", {0, 1, 2}, {{1, "9.99"}, {2, "7.73"}}, false, false},
      {"one input code twice", {1, 3}, {}, true, false},
      {"a falling table", {0, 5}, {{0, "20"}, {5, "4"}}, false, true},
  };
  for (int family : {1, 2}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::to_string(family) + ": " + c.Name);
      test::TSimForm s(family);
      ASSERT_TRUE(s.Started);
      ASSERT_TRUE(s.Connect());
      for (int r : c.Rows) ASSERT_TRUE(s.Tick(r, c.SameLoad ? 3.0 : 1.0 + r).Checked);
      for (const auto& [row, text] : c.Typed) s.TypeIntoCell(row, 1, text);
      s.Sim->ResetCounters();
      s.View().ErrorBoxes.clear();
      s.Form().DownloadClick();
      if (c.Written) {
        EXPECT_TRUE(s.View().ErrorBoxes.empty());
        EXPECT_GT(s.Sim->RequestCount(family == 1 ? qv2::kCmdLoadTable : 96), 0u);
      } else {
        EXPECT_EQ(s.View().ErrorBoxes, std::vector<std::string>{TMainForm::kPointsError});
        EXPECT_EQ(s.Sim->RequestCount(family == 1 ? qv2::kCmdLoadTable : 96), 0u);
        EXPECT_TRUE(s.Backups().empty());
      }
    }
  }
}

// Before a table is replaced, the transmitter's own one is read and kept as a ".trr" file.
TEST(MainFormDeviceTest, theTransmittersOwnTableIsKeptBeforeItIsReplaced) {
  {
    test::TSimForm s(1);
    ASSERT_TRUE(s.Started);
    sim::TTable1Image own{};
    for (size_t i = 0; i < own.size(); ++i) own[i] = static_cast<uint8_t>(i * 7);
    s.Sim->SetTable1(own, true);
    const std::string journalPath = s.Dir + "/journal.jsonl";
    setenv("QVCAL_JOURNAL", journalPath.c_str(), 1);
    ASSERT_TRUE(s.Connect());
    for (int r : {0, 5}) ASSERT_TRUE(s.Tick(r, 2.0 * r).Checked);
    s.Form().DownloadClick();
    ASSERT_TRUE(s.View().ErrorBoxes.empty());
    // The journal record of the download carries it too, so that it can be restored.
    auto records = CompletedRecords(journalPath);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(journal::ImageOfRecord(journal::BeforeOfRecord(records[0])),
              std::vector<uint8_t>(own.begin(), own.end()));
    EXPECT_EQ(journal::BeforeOfRecord(records[0])["table_active"], true);
    const auto backups = s.Backups();
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_NE(backups[0].filename().string().find("-qv2.trr"), std::string::npos);
    const std::string kept = FileBytes(backups[0]);
    ASSERT_EQ(kept.size(), 5 + own.size());
    EXPECT_EQ(kept.substr(0, 5), "QV2.x");
    EXPECT_TRUE(std::equal(own.begin(), own.end(), kept.begin() + 5,
                           [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
    // The erase keeps the newly written table too, once the operator said yes.
    s.Form().EraseTableClick();
    EXPECT_EQ(s.Backups().size(), 2u);
    EXPECT_FALSE(s.Sim->Table1Active());
    // A command that reads no table first records none.
    s.Form().ResetNullClick();
    records = CompletedRecords(journalPath);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(journal::ImageOfRecord(journal::BeforeOfRecord(records[1])),
              journal::ImageOfRecord(records[0]));
    EXPECT_FALSE(records[2].contains("before"));
    setenv("QVCAL_JOURNAL", "off", 1);
  }
  {
    test::TSimForm s(2);
    ASSERT_TRUE(s.Started);
    ASSERT_TRUE(s.Connect());
    const sim::TTable2Image own = s.Sim->Table2Image();
    const std::string journalPath = s.Dir + "/journal.jsonl";
    setenv("QVCAL_JOURNAL", journalPath.c_str(), 1);
    // Full load at 8 rather than the simulator's 10: a table other than its own.
    for (int r : {0, 5}) ASSERT_TRUE(s.Tick(r, 1.6 * r).Checked);
    s.Form().DownloadClick();
    ASSERT_TRUE(s.View().ErrorBoxes.empty());
    const auto records = CompletedRecords(journalPath);
    setenv("QVCAL_JOURNAL", "off", 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(journal::ImageOfRecord(journal::BeforeOfRecord(records[0])),
              std::vector<uint8_t>(own.begin(), own.end()));
    const auto backups = s.Backups();
    ASSERT_EQ(backups.size(), 1u);
    const std::string kept = FileBytes(backups[0]);
    ASSERT_EQ(kept.size(), 69u);
    EXPECT_EQ(kept.substr(0, 5), "QV2.3");
    EXPECT_TRUE(std::equal(own.begin(), own.end(), kept.begin() + 5,
                           [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
    EXPECT_FALSE(s.Sim->Table2Image() == own);
  }
}

// A click made while a table travels is dropped, whether it reaches the window during the
// transfer or from the queue afterwards; the erase's question comes first and "no" sends
// nothing.
TEST(MainFormDeviceTest, inputDuringATransferIsDroppedAndEraseAsksFirst) {
  test::TSimForm s(1);
  ASSERT_TRUE(s.Started);
  ASSERT_TRUE(s.Connect());
  test::TRecordingView& v = s.View();
  for (int r : {0, 5}) ASSERT_TRUE(s.Tick(r, 2.0 * r).Checked);
  std::vector<std::function<void()>> queued;
  v.OnProgress = [&](int Value) {
    if (Value == 3) s.Form().EraseTableClick();
    if (Value == 6) queued.push_back([&] { s.Form().EraseTableClick(); });
    if (Value == 9) queued.push_back([&] { s.Form().ConBtnClick(false); });
  };
  v.OnProcessPending = [&] {
    for (auto& click : queued) click();
    queued.clear();
    s.F->Sink.Pump();
  };
  v.Questions.clear();
  s.Form().DownloadClick();
  v.OnProgress = nullptr;
  EXPECT_TRUE(v.ErrorBoxes.empty());
  EXPECT_TRUE(s.Sim->Table1Active());
  EXPECT_EQ(s.Sim->RequestCount(qv2::kCmdEraseTable), 0u);
  EXPECT_TRUE(v.Questions.empty());
  EXPECT_TRUE(s.Form().ConBtnDown());
  EXPECT_TRUE(v.State(TControl::ConBtn).Checked);  // the dropped release is undone on screen
  EXPECT_EQ(v.Panels[3], TMainForm::kTableActive);

  v.YesNoAnswer = false;
  s.Form().EraseTableClick();
  EXPECT_EQ(v.Questions, std::vector<std::string>{TMainForm::kEraseQuestion});
  EXPECT_EQ(s.Sim->RequestCount(qv2::kCmdEraseTable), 0u);
  EXPECT_TRUE(s.Sim->Table1Active());
  v.YesNoAnswer = true;
  s.Form().EraseTableClick();
  EXPECT_FALSE(s.Sim->Table1Active());
  EXPECT_EQ(v.Panels[3], TMainForm::kTableInactive);
}

// The table state follows a file's table into the transmitter; the save asks before it
// replaces a file.
TEST(MainFormDeviceTest, aLoadedFileRefreshesTheStateAndASaveAsksBeforeReplacing) {
  test::TSimForm s(1);
  ASSERT_TRUE(s.Started);
  ASSERT_TRUE(s.Connect());
  test::TRecordingView& v = s.View();
  for (int r : {0, 5}) ASSERT_TRUE(s.Tick(r, 2.0 * r).Checked);
  s.Form().DownloadClick();
  const std::string file = s.Dir + "/bench.trr";
  v.SaveAnswer = file;
  s.Form().SaveBtnClick();
  ASSERT_TRUE(v.Questions.empty());
  const std::string saved = FileBytes(file);
  ASSERT_EQ(saved.size(), 8197u);

  s.Form().EraseTableClick();
  ASSERT_EQ(v.Panels[3], TMainForm::kTableInactive);
  v.OpenAnswer = file;
  s.Form().LoadBtnClick();
  EXPECT_TRUE(s.Sim->Table1Active());
  EXPECT_EQ(v.Panels[3], TMainForm::kTableActive);

  // A table that differs now: "no" keeps the file as it was, "yes" replaces it.
  { std::ofstream(file, std::ios::binary) << "other"; }
  v.Questions.clear();
  v.YesNoAnswer = false;
  s.Sim->ResetCounters();
  s.Form().SaveBtnClick();
  EXPECT_EQ(v.Questions, std::vector<std::string>{TMainForm::kReplaceQuestion});
  EXPECT_EQ(FileBytes(file), "other");
  EXPECT_EQ(s.Sim->RequestCount(qv2::kCmdReadTable), 0u);
  v.YesNoAnswer = true;
  s.Form().SaveBtnClick();
  EXPECT_EQ(FileBytes(file), saved);
}

// The fixed-port box takes a name from the port folder, as qvctl's --port does.
TEST(MainFormDeviceTest, theFixedPortTakesANameFromThePortFolder) {
  test::TSimForm s(2);
  ASSERT_TRUE(s.Started);
  s.Form().SetPortBoxClick(true);
  s.Form().SetPortEdtChange("SIM1");
  EXPECT_EQ(s.Form().Detector->ManualPortPath(), s.Dir + "/SIM1");
  ASSERT_TRUE(s.Connect());
  EXPECT_EQ(s.Form().Detector->FoundPortPath(), s.Dir + "/SIM1");
}

// Two of our programs never share a port: a port the window holds is in use for everybody
// else, a released one is free again (also after a second-family transmitter, whose port
// the search used to keep open); a fixed port held elsewhere is named as such.
TEST(MainFormDeviceTest, aPortIsHeldByOneProgramAndLetGoOnRelease) {
  for (int family : {1, 2}) {
    SCOPED_TRACE(family);
    test::TSimForm s(family);
    ASSERT_TRUE(s.Started);
    const std::string port = s.Dir + "/SIM1";
    ASSERT_TRUE(s.Connect());
    EXPECT_TRUE(TRSLevel::PortInUse(port));
    TRSLevel other([](bool, const uint8_t*, uint32_t) {});
    EXPECT_FALSE(other.Open(port, 115200));
    s.Form().ConBtnClick(false);
    // The reader thread lets go of the closed port as it wakes.
    EXPECT_TRUE(
        s.F->Sink.PumpUntil([&] { return !TRSLevel::PortInUse(port); }, std::chrono::seconds(10)));
    // Another program now has it, and the window's fixed port says so.
    ASSERT_TRUE(other.Open(port, 115200));
    s.Form().SetPortBoxClick(true);
    s.Form().SetPortEdtChange("SIM1");
    s.Form().ConBtnClick(true);
    EXPECT_EQ(s.View().Panels[0], TMainForm::kPortInUse);
    s.Form().ConBtnClick(false);
    other.Close();
  }
}

// Status panel 0 says what the window is doing while no transmitter is connected.
TEST(MainFormDeviceTest, thePortPanelTellsSearchingAndALostLink) {
  test::TSimForm s(2);
  ASSERT_TRUE(s.Started);
  s.Form().ConBtnClick(true);
  EXPECT_EQ(s.View().Panels[0], TMainForm::kSearching);
  ASSERT_TRUE(s.F->Sink.PumpUntil([&] { return s.Form().Connected; }, test::kConnectTimeout));
  EXPECT_NE(s.View().Panels[0], TMainForm::kSearching);
  s.Sim->SetFault(sim::TFault::NoAnswer, true);
  ASSERT_TRUE(s.F->Sink.PumpUntil([&] { return !s.Form().Connected; }, test::kConnectTimeout));
  EXPECT_EQ(s.View().Panels[0], TMainForm::kLinkLost);
  s.Sim->ClearFaults();
  ASSERT_TRUE(s.F->Sink.PumpUntil([&] { return s.Form().Connected; }, test::kConnectTimeout));
  s.Form().ConBtnClick(false);
  EXPECT_EQ(s.View().Panels[0], "");
}

}  // namespace
}  // namespace qvcal
