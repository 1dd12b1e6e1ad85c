// The form core at the bench with a simulated transmitter: the range the operator chose holds
// across downloads and connects, panel 2 speaks Russian when the identification fails, and an
// error box after a transfer is not answered by input queued while the transfer ran.
#include <gtest/gtest.h>

#include <functional>

#include "qv2/qv2_dev.h"
#include "sim/simulator.h"
#include "tests/form/sim_form_fixture.h"

namespace qvcal {
namespace {

TEST(MainFormBench, theChosenRangeHoldsAcrossDownloadsAndConnects) {
  test::TSimForm s(1);
  ASSERT_TRUE(s.Started);
  ASSERT_TRUE(s.Connect());
  s.Form().ModeClick(false);  // "Режим 4..20"
  for (int r : {1, 2, 3, 4}) ASSERT_TRUE(s.Tick(r, 2.0 * r).Checked);
  s.Form().DownloadClick();
  ASSERT_TRUE(s.View().ErrorBoxes.empty());
  // The successful download refreshed the window as a fresh connection: the range stays.
  EXPECT_FALSE(s.Form().Mode24Selected());
  EXPECT_TRUE(s.View().State(TControl::RadioButton1).Checked);
  EXPECT_FALSE(s.View().State(TControl::Mode24).Checked);
  // So does a new connection.
  s.Form().ConBtnClick(false);
  ASSERT_TRUE(s.Connect());
  EXPECT_FALSE(s.Form().Mode24Selected());
  EXPECT_TRUE(s.View().State(TControl::RadioButton1).Checked);
  // The live value is in 4..20 mA: full scale 20.00, not 24.00.
  s.View().Log.clear();
  ASSERT_EQ(s.Form().HandleMessage(WM_RAW_VALUE, 65535, 0), 0);
  EXPECT_EQ(s.View().State(TControl::InDataStatic).Text, "20.00");
  EXPECT_FALSE(s.Form().Settings().Mode24);
}

TEST(MainFormBench, theSecondFamilyShows0To24AndKeepsTheChoiceForLater) {
  test::TSimForm s(2);
  ASSERT_TRUE(s.Started);
  s.Form().ModeClick(false);
  ASSERT_TRUE(s.Connect());
  EXPECT_TRUE(s.Form().Mode24Selected());
  EXPECT_TRUE(s.View().State(TControl::Mode24).Checked);
  EXPECT_FALSE(s.View().State(TControl::RadioButton1).Enabled);
  EXPECT_FALSE(s.Form().Mode24Chosen());
  EXPECT_FALSE(s.Form().Settings().Mode24);
}

TEST(MainFormBench, aFailedIdentificationReadsInRussian) {
  test::TSimForm s(1);
  ASSERT_TRUE(s.Started);
  // The window's own identification read (after the device's) gets no answer.
  s.View().OnPanelText = [&](int Panel, const std::string& Text) {
    if (Panel == 0 && !Text.empty() && Text != TMainForm::kSearching) {
      s.Sim->SetFault(sim::TFault::NoAnswer, true, qv2::kCmdIdent, 1);
    }
  };
  ASSERT_TRUE(s.Connect());
  s.View().OnPanelText = nullptr;
  EXPECT_EQ(s.View().Panels[2], TMainForm::kIdentError);
  EXPECT_EQ(s.View().Panels[2], "Ошибка");
}

// A transfer that fails while the operator pressed keys and asked to close: the box says why
// and is not answered by what was queued meanwhile; the window closes once it is read. The
// transmitter either never takes the table, or stops taking bytes from the line halfway (the
// port's write deadline ends the transfer like a lost link).
TEST(MainFormBench, aFailedTransferIsReadBeforeAQueuedCloseClosesTheWindow) {
  const std::pair<const char*, std::function<void(sim::TSimulator&)>> failures[] = {
      {"never ready", [](sim::TSimulator& S) { S.SetFault(sim::TFault::NeverReady, true); }},
      {"line stalled", [](sim::TSimulator& S) { S.StallAfterChunk(3); }},
  };
  for (const auto& [name, arm] : failures) {
    SCOPED_TRACE(name);
    test::TSimForm s(1);
    ASSERT_TRUE(s.Started);
    ASSERT_TRUE(s.Connect());
    for (int r : {0, 5}) ASSERT_TRUE(s.Tick(r, 2.0 * r).Checked);
    // The transfer fails; the operator asks to close meanwhile.
    arm(*s.Sim);
    bool closeAllowed = true;
    s.View().OnSetVisible = [&](TControl Control, bool Visible) {
      if (Control == TControl::DownloadPanel && Visible) closeAllowed = s.Form().CloseQuery();
    };
    // Input queued while the transfer ran comes through before the box, and is dropped.
    int pendingBeforeBox = -1;
    s.View().OnErrorBox = [&](const std::string&) {
      pendingBeforeBox = s.View().FindLast("ProcessPending");
      EXPECT_EQ(s.View().CloseRequests, 0);  // not before the box is read
    };
    s.View().Log.clear();
    s.Form().DownloadClick();
    EXPECT_FALSE(closeAllowed);
    ASSERT_EQ(s.View().ErrorBoxes.size(), 1u);
    EXPECT_EQ(s.View().ErrorBoxes[0].rfind(TMainForm::kCannotWrite, 0), 0u);
    const int box = s.View().Find("ErrorBox");
    EXPECT_GE(pendingBeforeBox, 0);
    EXPECT_LT(pendingBeforeBox, box);
    EXPECT_GT(pendingBeforeBox, s.View().Find("SetVisible DownloadPanel 1"));
    EXPECT_EQ(s.View().CloseRequests, 1);
    // The progress panel came up empty, not with the bar of an earlier transfer behind the box.
    const int shown = s.View().Find("SetVisible DownloadPanel 1");
    ASSERT_GE(shown, 0);
    EXPECT_EQ(s.View().Log.at(static_cast<size_t>(shown) + 1), "Progress 0");
    s.Sim->ClearFaults();
  }
}

}  // namespace
}  // namespace qvcal
