// The form core without a transmitter: the start-up state, the settings that shape the point
// table, the fixed port, the live values, the stale messages, and the busy and close rules.
#include "form/main_form.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <vector>

#include "link/rs_level.h"
#include "tests/form/form_fixture.h"

namespace qvcal {
namespace {

// Each test gets its own TFormFixture, so the form, the fake view's log and the error boxes start
// fresh; Form() only dereferences F.Form and must not be called once a test has reset that
// pointer.
class MainFormTest : public ::testing::Test {
 protected:
  test::TFormFixture F;
  TMainForm& Form() { return *F.Form; }
};

// ControlParent returns an int, either kParentIsWindow or a panel's enum value, so the panels are
// compared after being cast to int.
bool InPanel3OrPanel1(TControl Control) {
  const int parent = ControlParent(Control);
  return parent == static_cast<int>(TControl::Panel3) ||
         parent == static_cast<int>(TControl::Panel1);
}

TEST_F(MainFormTest, startsIdleWithOnlyTheConnectControls) {
  // Walks every control by casting 0..kControlCount-1 to TControl, which holds only while the enum
  // runs from zero without gaps.
  for (int i = 0; i < kControlCount; ++i) {
    const auto c = static_cast<TControl>(i);
    if (!InPanel3OrPanel1(c)) continue;
    // Of the controls in Panel3 and Panel1, only these three may be enabled at start-up; any other
    // enabled control fails with its name printed.
    const bool usable =
        c == TControl::ConBtn || c == TControl::SetPortBox || c == TControl::SetPortEdt;
    EXPECT_EQ(F.State(c).Enabled, usable) << ControlName(c);
  }
  EXPECT_FALSE(F.State(TControl::DownloadPanel).Visible);
  EXPECT_FALSE(Form().Connected);
  EXPECT_FALSE(Form().ConBtnDown());
  EXPECT_TRUE(Form().Mode24Selected());
  EXPECT_EQ(Form().CountPosition(), 5);
  EXPECT_EQ(Form().PortText(), TMainForm::DefaultPortNames().front());
  EXPECT_EQ(Form().LampColour(), clRed);
  // The count control starts at 5, yet the table reports -1 enabled items until something sets a
  // count.
  EXPECT_EQ(Form().PointTable.EnabledItems(), -1);
  EXPECT_EQ(Form().PointTable.Stress(), 20.0);
  EXPECT_EQ(F.State(TControl::InDataStatic).Text, "");
  for (const std::string& panel : F.View.Panels) EXPECT_EQ(panel, "");
  ASSERT_TRUE(Form().Detector);
  EXPECT_FALSE(Form().Detector->Running());
  // A click on the table changes nothing.
  F.ClickCell(TPointTableModel::BoxCell(0));
  EXPECT_FALSE(F.Item(0).Checked);
  EXPECT_FALSE(F.View.EditorVisible);
  EXPECT_TRUE(F.View.ErrorBoxes.empty());
}

// Blanks count as missing digits: "5 .  " reads as 5, "  .5 " as 0.5, and both an all-blank mask
// and an empty text read as 0.
TEST_F(MainFormTest, maximumLoadTextFeedsTheTable) {
  // Texts as the masked edit gives them: blanks where the operator left a position empty.
  const std::vector<std::pair<std::string, double>> cases{
      {"20.00", 20.0},  {"5 .  ", 5.0}, {"  .5 ", 0.5}, {"  .  ", 0.0},
      {"12.75", 12.75}, {" 7.5 ", 7.5}, {"", 0.0},
  };
  // With five enabled items, row 5 takes the load from the edit while the currents stay fixed at 4
  // mA for row 0 and 20 mA for row 5.
  Form().PointTable.SetEnabledItems(5);
  for (const auto& [text, stress] : cases) {
    SCOPED_TRACE(text);
    Form().StressEditChange(text);
    EXPECT_EQ(Form().PointTable.Stress(), stress);
    EXPECT_EQ(F.Item(5).Load, stress);
    EXPECT_EQ(F.Item(5).Current, 20.0);
    EXPECT_EQ(F.Item(0).Current, 4.0);
  }
}

TEST_F(MainFormTest, countControlResetsTheRows) {
  Form().PointTable.SetEnabledItems(5);
  Form().PointTable.SetEnabled(true);
  F.ClickCell(TPointTableModel::BoxCell(2));  // no device: the mark stays without a code
  EXPECT_TRUE(F.Item(2).Checked);
  // A new count re-sizes the table and drops every mark, so row 2 comes back unchecked.
  Form().CountControlClick(6);
  EXPECT_EQ(Form().CountPosition(), 6);
  EXPECT_EQ(Form().PointTable.EnabledItems(), 6);
  EXPECT_FALSE(F.Item(2).Checked);
  // Counts are held to 1..30: 0 becomes 1 and 31 becomes 30.
  Form().CountControlClick(0);
  EXPECT_EQ(Form().PointTable.EnabledItems(), 1);
  Form().CountControlClick(31);
  EXPECT_EQ(Form().PointTable.EnabledItems(), 30);
}

TEST_F(MainFormTest, fixedPortFollowsTheComboBox) {
  const std::string first = TMainForm::DefaultPortNames().front();
  // With the edit empty, checking the box fills it with the first default name, focuses it and
  // fixes the detector on that port.
  Form().SetPortEdtChange("");
  Form().SetPortBoxClick(true);
  EXPECT_EQ(F.State(TControl::SetPortBox).Top, TMainForm::kPortBoxTopShown);
  EXPECT_TRUE(F.State(TControl::SetPortEdt).Visible);
  EXPECT_EQ(F.State(TControl::SetPortEdt).Text, first);
  EXPECT_EQ(F.View.Focused, TControl::SetPortEdt);
  EXPECT_TRUE(Form().Detector->ManualPort);
  EXPECT_EQ(Form().Detector->ManualPortPath(), TRSLevel::PortPathFromName(first));
  // A partial name such as "CO" leaves the previous path in place; "COM12" replaces it.
  Form().SetPortEdtChange("CO");
  EXPECT_EQ(Form().Detector->ManualPortPath(), TRSLevel::PortPathFromName(first));
  Form().SetPortEdtChange("COM12");
  EXPECT_EQ(Form().Detector->ManualPortPath(), TRSLevel::PortPathFromName("COM12"));
  Form().SetPortBoxClick(false);
  EXPECT_FALSE(Form().Detector->ManualPort);
  EXPECT_EQ(F.State(TControl::SetPortBox).Top, TMainForm::kPortBoxTopHidden);
  EXPECT_FALSE(F.State(TControl::SetPortEdt).Visible);
  // While the box is clear, typing changes nothing; checked again, the typed name counts.
  Form().SetPortEdtChange("ttyS3");
  EXPECT_EQ(Form().Detector->ManualPortPath(), TRSLevel::PortPathFromName("COM12"));
  Form().SetPortBoxClick(true);
  EXPECT_EQ(Form().Detector->ManualPortPath(), TRSLevel::PortPathFromName("ttyS3"));
}

// Raw values scale across the full 16-bit range, 0..24 mA in 24 mode and 4..20 mA otherwise: 32768
// gives 32768/65535*24, shown as 12.00. 0x1FFFF gives 131071/65535*24, shown as 48.00, so codes
// above 65535 are not clamped. Negative raw values leave the text alone, and current values arrive
// in microamperes: -1500 gives -1.50.
TEST_F(MainFormTest, liveValuesAreShownInMilliamperes) {
  struct TCase {
    unsigned Msg;
    intptr_t WParam;
    bool Mode24;
    const char* Shown;  // "keep": the text stays
  };
  const std::vector<TCase> cases{
      {WM_RAW_VALUE, 65535, true, "24.00"},     {WM_RAW_VALUE, 65535, false, "20.00"},
      {WM_RAW_VALUE, 0, true, "0.00"},          {WM_RAW_VALUE, 0, false, "4.00"},
      {WM_RAW_VALUE, 32768, true, "12.00"},     {WM_RAW_VALUE, -5, true, "keep"},
      {WM_RAW_VALUE, 0x1FFFF, true, "48.00"},   {WM_CURRENT_VALUE, 4000, true, "4.00"},
      {WM_CURRENT_VALUE, 20000, true, "20.00"}, {WM_CURRENT_VALUE, -1500, true, "-1.50"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Msg) + " " + std::to_string(c.WParam));
    Form().Connected = true;
    Form().ModeClick(c.Mode24);
    F.View.SetText(TControl::InDataStatic, "keep");
    EXPECT_EQ(Form().HandleMessage(c.Msg, c.WParam, 0), 0);
    EXPECT_EQ(F.State(TControl::InDataStatic).Text, c.Shown);
    // A value that arrives after the device stopped is stale.
    Form().Connected = false;
    // Whatever the message, a value arriving while Connected is false leaves the text shown
    // before.
    Form().HandleMessage(c.Msg, 1000, 0);
    EXPECT_EQ(F.State(TControl::InDataStatic).Text, c.Shown);
  }
}

TEST_F(MainFormTest, staleConnectAndDisconnectReports) {
  // No search under way: a connect report changes nothing.
  Form().HandleMessage(WM_CONNECTED, 0, 0);
  EXPECT_FALSE(Form().Connected);
  // Find returns -1 when no log entry matches, so the status panel was never written.
  EXPECT_EQ(F.View.Find("Panel 3"), -1);
  // A disconnect leaves the window idle, the rows as they were and the table deaf.
  Form().PointTable.SetEnabledItems(5);
  Form().Connected = true;
  const int lamp = F.View.LampRepaints;
  Form().HandleMessage(WM_DISCONNECTED, 0, 0);
  EXPECT_FALSE(Form().Connected);
  // A disconnect repaints the lamp exactly once and disables the table, Download and its model,
  // yet keeps ConBtn usable.
  EXPECT_EQ(F.View.LampRepaints, lamp + 1);
  EXPECT_FALSE(F.State(TControl::PointTable).Enabled);
  EXPECT_FALSE(Form().PointTable.Enabled());
  EXPECT_EQ(Form().PointTable.EnabledItems(), 5);
  EXPECT_FALSE(F.State(TControl::Download).Enabled);
  EXPECT_TRUE(F.State(TControl::ConBtn).Enabled);
  // A lost link reported while the button is up is stale too.
  F.View.Log.clear();
  Form().HandleMessage(WM_LINK_LOST, 0, 0);
  EXPECT_TRUE(F.View.Log.empty());
}

TEST_F(MainFormTest, lostLinkSearchesAgainAndACloseWaitsForItsEnd) {
  Form().ConBtnClick(true);
  ASSERT_TRUE(Form().Detector->Running());
  Form().PointTable.SetEnabledItems(5);
  bool closeAllowed = true;
  // The hook runs while the lost-link handler lets waiting messages through; a close asked for
  // then is refused and counted, and Pump delivers what the sink has queued.
  F.View.OnProcessPending = [&] {
    // The operator closes the window while the handler lets waiting messages through.
    closeAllowed = Form().CloseQuery();
    F.Sink.Pump();
  };
  Form().HandleMessage(WM_LINK_LOST, 0, 0);
  EXPECT_FALSE(closeAllowed);
  EXPECT_EQ(F.View.CloseRequests, 1);
  EXPECT_TRUE(Form().ConBtnDown());
  // The restarted search sets the table back to -1 enabled items, as at start-up.
  EXPECT_EQ(Form().PointTable.EnabledItems(), -1);
  EXPECT_TRUE(Form().Detector->Running());
  // The button went up, the search stopped, then the button went down again.
  const int up = F.View.Find("SetChecked ConBtn 0");
  const int pending = F.View.Find("ProcessPending");
  const int down = F.View.Find("SetChecked ConBtn 1");
  // The log must show the button going up, then waiting messages being processed, then the button
  // going down, in that order.
  EXPECT_TRUE(up >= 0 && up < pending && pending < down);
  // Once the handler has returned, a close is allowed, and Shutdown closes the sink and releases
  // the detector.
  EXPECT_TRUE(Form().CloseQuery());
  Form().Shutdown();
  EXPECT_TRUE(F.Sink.Closing());
  EXPECT_FALSE(Form().Detector);
  // Afterwards nothing runs any more.
  Form().ConBtnClick(true);
  Form().HandleMessage(WM_CONNECTED, 0, 0);
  EXPECT_FALSE(Form().Connected);
}

TEST_F(MainFormTest, aFailureInAHandlerIsShownInAnErrorBox) {
  Form().PointTable.SetEnabledItems(5);
  // An exception from the box handler is caught by the form, its text lands in one error box, and
  // the busy state is cleared.
  Form().PointTable.OnBoxChecked = [](int, bool&, double, int32_t&) {
    throw std::runtime_error("Нет связи");
  };
  F.ClickCell(TPointTableModel::BoxCell(1));
  EXPECT_EQ(F.View.ErrorBoxes, std::vector<std::string>{"Нет связи"});
  EXPECT_FALSE(Form().Busy());
}

TEST_F(MainFormTest, tableCommandsDoNothingWithoutATransmitter) {
  // Even with file names ready in the fake dialogs, none of these commands opens a dialog without
  // a transmitter.
  F.View.OpenAnswer = F.View.SaveAnswer = "never.trr";
  Form().DownloadClick();
  Form().SetNullClick();
  Form().ResetNullClick();
  Form().EraseTableClick();
  Form().SaveBtnClick();
  Form().LoadBtnClick();
  EXPECT_TRUE(F.View.DialogsRun.empty());
  EXPECT_TRUE(F.View.ErrorBoxes.empty());
  EXPECT_FALSE(F.State(TControl::DownloadPanel).Visible);
}

// Clicks on the window while a tick reads the transmitter, or queued meanwhile, are dropped;
// the controls that keep a state show the state that holds.
TEST_F(MainFormTest, inputDuringAnOperationIsDroppedAndControlsShowTheStateThatHolds) {
  Form().PointTable.SetEnabledItems(5);
  std::vector<std::function<void()>> queued;
  auto clickEverything = [&] {
    Form().ConBtnClick(true);
    Form().SetPortBoxClick(true);
    Form().CountControlClick(9);
    Form().ModeClick(false);
    F.ClickCell(TPointTableModel::BoxCell(3));
    Form().DownloadClick();
    Form().SaveBtnClick();
  };
  // The handler stores its hardware code, fires every click at once while the form is busy, and
  // queues one more round for ProcessPending.
  Form().PointTable.OnBoxChecked = [&](int, bool&, double, int32_t& hwValue) {
    hwValue = 1234;
    clickEverything();
    queued.push_back(clickEverything);
  };
  // The queue is moved out before the replay, so it is empty when the replayed clicks run.
  F.View.OnProcessPending = [&] {
    auto now = std::move(queued);
    for (auto& click : now) click();
  };
  F.View.SaveAnswer = "never.trr";
  F.View.Log.clear();
  F.ClickCell(TPointTableModel::BoxCell(1));
  EXPECT_GE(F.View.Find("ProcessPending"), 0);
  // The tick's own result is kept while every click it provoked is dropped.
  EXPECT_EQ(F.Item(1).HwValue, 1234);
  EXPECT_FALSE(F.Item(3).Checked);
  EXPECT_FALSE(Form().ConBtnDown());
  EXPECT_FALSE(Form().Detector->Running());
  EXPECT_FALSE(F.State(TControl::ConBtn).Checked);
  EXPECT_FALSE(F.State(TControl::SetPortBox).Checked);
  EXPECT_FALSE(Form().Detector->ManualPort);
  EXPECT_EQ(Form().CountPosition(), 5);
  // Controls that carry a state are set back to what holds: the count edit shows 5 again, and the
  // Mode24 radio stays checked.
  EXPECT_EQ(F.State(TControl::CountControl).Text, "5");
  EXPECT_EQ(Form().PointTable.EnabledItems(), 5);
  EXPECT_TRUE(Form().Mode24Selected());
  EXPECT_TRUE(F.State(TControl::Mode24).Checked);
  EXPECT_TRUE(F.View.DialogsRun.empty());
  EXPECT_FALSE(Form().Busy());
  // Afterwards the window takes input again.
  Form().PointTable.OnBoxChecked = nullptr;
  Form().ModeClick(false);
  EXPECT_FALSE(Form().Mode24Selected());
}

// A table needs at least two points whose codes run strictly one way and whose currents never turn
// back, though a current may repeat; either direction is accepted, and codes and currents may run
// opposite ways.
TEST(PointCheckTest, onlyPointsThatRunOneWayMakeATable) {
  struct TCase {
    const char* Name;
    std::vector<TTickedPoint> Points;
    bool Table;
  };
  const std::vector<TCase> cases{
      {"none", {}, false},
      {"one", {{1000, 4.0}}, false},
      {"two rising", {{1000, 4.0}, {20000, 20.0}}, true},
      {"falling from start to end", {{20000, 20.0}, {9000, 12.0}, {1000, 4.0}}, true},
      {"codes rise, currents fall", {{1000, 20.0}, {20000, 4.0}}, true},
      {"a level current", {{1000, 4.0}, {5000, 8.0}, {9000, 8.0}, {20000, 20.0}}, true},
      {"currents turn back", {{1000, 4.0}, {5000, 9.99}, {9000, 7.73}}, false},
      {"currents turn up again", {{1000, 20.0}, {5000, 10.0}, {9000, 12.0}}, false},
      {"codes turn back", {{1000, 4.0}, {9000, 8.0}, {5000, 12.0}}, false},
      {"one code twice, side by side", {{1000, 4.0}, {1000, 8.0}}, false},
      {"one code twice, apart", {{1000, 4.0}, {5000, 8.0}, {1000, 12.0}}, false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(PointsCanMakeTable(c.Points), c.Table) << c.Name;
  }
}

TEST(ControlTableTest, namesAndParentsFollowTheLayout) {
  EXPECT_STREQ(ControlName(TControl::ConBtn), "ConBtn");
  EXPECT_STREQ(ControlName(TControl::SaveBtn), "SaveBtn");
  EXPECT_EQ(ControlParent(TControl::PointTable), kParentIsWindow);
  EXPECT_EQ(ControlParent(TControl::StressEdit), static_cast<int>(TControl::Panel1));
  EXPECT_EQ(ControlParent(TControl::ProgressBar), static_cast<int>(TControl::DownloadPanel));
  EXPECT_EQ(ControlParent(TControl::InDataStatic), static_cast<int>(TControl::Panel2));
  int inPanel3 = 0;
  for (int i = 0; i < kControlCount; ++i) {
    inPanel3 += ControlParent(static_cast<TControl>(i)) == static_cast<int>(TControl::Panel3);
  }
  // Adding each comparison result as 0 or 1 counts the controls whose parent is Panel3; the layout
  // has 15 of them.
  EXPECT_EQ(inPanel3, 15);
}

}  // namespace
}  // namespace qvcal
