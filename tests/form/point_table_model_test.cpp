// The point table's model without a window: the default line, the cells and their hit tests,
// ticking, the in-place editor with its commits and the filter every typed or pasted text
// passes.
#include "form/point_table_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "form/number_text.h"
#include "tests/form/recording_view.h"

namespace qvcal {
namespace {

// One expected distribution: Count goes to SetEnabledItems and Stress (the maximum load) to
// SetStress, with the loads and currents expected from row 0 on; empty vectors leave only the
// enabled flags checked.
struct TLine {
  int Count;
  double Stress;
  std::vector<double> Loads;
  std::vector<double> Currents;
};

// Row copies one item out through GetItem, and Click presses the centre of a cell so that it never
// lands on a cell's excluded far edge; ClickOutside presses (2,2), which lies left of and above
// every cell.
class PointTableModelTest : public ::testing::Test {
 protected:
  TPointItem Row(int Index) const {
    TPointItem item;
    Model.GetItem(Index, item);
    return item;
  }
  static int CentreX(const TRect& R) { return (R.Left + R.Right) / 2; }
  static int CentreY(const TRect& R) { return (R.Top + R.Bottom) / 2; }
  void Click(const TRect& Cell) { Model.MouseDown(CentreX(Cell), CentreY(Cell)); }
  void ClickOutside() { Model.MouseDown(2, 2); }

  test::TRecordingView View;
  // Model is built from View, so View must stay declared above it, since members are initialised
  // in declaration order.
  TPointTableModel Model{View};
};

TEST_F(PointTableModelTest, startsWithRowZeroInUseAndNoCellOpened) {
  EXPECT_EQ(Model.EnabledItems(), 0);
  EXPECT_EQ(Model.Stress(), 0.0);
  EXPECT_EQ(Model.EditRow(), -1);
  EXPECT_EQ(Model.EditCol(), -1);
  EXPECT_FALSE(Model.EditorShown());
  // Every row starts without a code, and -1 is also what unticking leaves.
  for (int i = 0; i < TPointTableModel::kRowCount; ++i) EXPECT_EQ(Row(i).HwValue, -1);
}

TEST_F(PointTableModelTest, distributesTheDefaultLine) {
  // Worked case Count 5, Stress 20: loads step by 20/5 = 4 and currents run from 4 to 20 in steps
  // of 16/5 = 3.2, giving 7.2 on row 1, and row Count+1 stays 0. With Stress 0 the loads are all 0
  // while the currents still spread 4..20. Count -1 enables no row, since a row is in use only
  // when its index is at most Count. The cases share one model, so the order matters for the row
  // 30 checks after the loop.
  const std::vector<TLine> cases{
      {-1, 20.0, {0, 0}, {0, 0}},
      {0, 20.0, {0, 0}, {4, 0}},
      {1, 20.0, {0, 20, 0}, {4, 20, 0}},
      {5, 20.0, {0, 4, 8, 12, 16, 20, 0}, {4, 7.2, 10.4, 13.6, 16.8, 20, 0}},
      {3, 0.0, {0, 0, 0, 0}, {4, 4 + 16.0 / 3, 4 + 32.0 / 3, 20}},
      {30, 12.5, {}, {}},
  };
  for (const TLine& c : cases) {
    SCOPED_TRACE(c.Count);
    Model.SetStress(c.Stress);
    Model.SetEnabledItems(c.Count);
    EXPECT_EQ(Model.EnabledItems(), c.Count);
    for (int i = 0; i < TPointTableModel::kRowCount; ++i) EXPECT_EQ(Row(i).Enabled, i <= c.Count);
    for (size_t i = 0; i < c.Loads.size(); ++i) {
      EXPECT_NEAR(Row(static_cast<int>(i)).Load, c.Loads[i], 1e-9) << "row " << i;
      EXPECT_NEAR(Row(static_cast<int>(i)).Current, c.Currents[i], 1e-9) << "row " << i;
    }
  }
  // The last row is assigned, not summed.
  EXPECT_EQ(Row(30).Load, 12.5);
  EXPECT_EQ(Row(30).Current, 20.0);
  // Out-of-range counts are limited to the rows there are.
  Model.SetEnabledItems(45);
  // 45 is limited to 30 and -7 to -1, the count with no row in use.
  EXPECT_EQ(Model.EnabledItems(), 30);
  Model.SetEnabledItems(-7);
  EXPECT_EQ(Model.EnabledItems(), -1);
}

TEST_F(PointTableModelTest, rowsAreVisibleAtOnceAfterEveryDistribution) {
  for (int count : {-1, 0, 1, 5}) {
    const int before = View.TableRepaintsNow;
    Model.SetEnabledItems(count);
    // Only repaints asked for at once, RepaintTable(true), raise TableRepaintsNow, so a deferred
    // repaint would fail this.
    EXPECT_GT(View.TableRepaintsNow, before) << count;
  }
  const int before = View.TableRepaintsNow;
  Model.SetStress(7);
  EXPECT_GT(View.TableRepaintsNow, before);
}

TEST_F(PointTableModelTest, cellsFollowTheRowPitchAndExcludeTheirFarEdges) {
  EXPECT_EQ(TPointTableModel::LoadCell(0), (TRect{10, 4, 70, 20}));
  // Rows are 16 high on a pitch of 17: row 3 starts at 4 + 3·17 = 55 and row 30 at 4 + 30·17 =
  // 514, which leaves one line between rows.
  EXPECT_EQ(TPointTableModel::CurrentCell(3), (TRect{90, 55, 150, 71}));
  EXPECT_EQ(TPointTableModel::BoxCell(30), (TRect{158, 514, 175, 530}));
  EXPECT_EQ(TPointTableModel::CheckMark(1), (TRect{163, 26, 170, 32}));
  struct THit {
    int X, Y;
    TPointTableModel::TCell Cell;
    int Row;
  };
  using C = TPointTableModel::TCell;
  // Row 2 spans y 38..53, so 53 hits it, while y 20 falls in the gap below row 0 and x 70 is the
  // load cell's excluded right edge.
  const std::vector<THit> hits{
      {10, 4, C::Load, 0},      {69, 19, C::Load, 0},   {70, 10, C::None, -1},
      {10, 20, C::None, -1},    {10, 21, C::Load, 1},   {90, 38, C::Current, 2},
      {149, 53, C::Current, 2}, {158, 514, C::Box, 30}, {174, 529, C::Box, 30},
      {175, 520, C::None, -1},  {0, 0, C::None, -1},    {100, 535, C::None, -1},
  };
  for (const THit& h : hits) {
    // Starting at 99 shows that HitTest writes the row on every call, -1 on a miss.
    int row = 99;
    EXPECT_EQ(TPointTableModel::HitTest(h.X, h.Y, row), h.Cell) << h.X << "," << h.Y;
    EXPECT_EQ(row, h.Row) << h.X << "," << h.Y;
  }
}

TEST_F(PointTableModelTest, clicksDoNothingWithoutTwoRowsInUseOrWhileDisabled) {
  // With at most row 0 in use, neither a tick nor the editor reacts; a disabled model ignores
  // clicks at any count.
  for (int count : {-1, 0}) {
    Model.SetEnabledItems(count);
    Click(TPointTableModel::BoxCell(0));
    Click(TPointTableModel::LoadCell(0));
    EXPECT_FALSE(Row(0).Checked);
    EXPECT_FALSE(View.EditorVisible);
  }
  Model.SetEnabledItems(5);
  Model.SetEnabled(false);
  Click(TPointTableModel::BoxCell(1));
  Click(TPointTableModel::LoadCell(1));
  EXPECT_FALSE(Row(1).Checked);
  EXPECT_FALSE(View.EditorVisible);
}

TEST_F(PointTableModelTest, tickingAsksTheOwnerAndTakesItsAnswer) {
  Model.SetStress(20);
  Model.SetEnabledItems(5);
  std::vector<int> asked;
  int32_t nextCode = 1234;
  // The handler gets the wanted state and the code by reference, and the model keeps whatever both
  // hold afterwards: an untick clears the code, and a failed read turns the tick back off.
  Model.OnBoxChecked = [&](int Index, bool& Value, double Current, int32_t& Code) {
    asked.push_back(Index);
    EXPECT_EQ(Current, Row(Index).Current);
    if (!Value) {
      Code = -1;
    } else if (nextCode > 0) {
      Code = nextCode;
    } else {
      Value = false;  // the device did not answer
      Code = -1;
    }
  };
  Click(TPointTableModel::BoxCell(2));
  EXPECT_TRUE(Row(2).Checked);
  EXPECT_EQ(Row(2).HwValue, 1234);
  Click(TPointTableModel::BoxCell(2));
  EXPECT_FALSE(Row(2).Checked);
  EXPECT_EQ(Row(2).HwValue, -1);
  // No answer: the handler sets Value back to false, so row 4 stays unticked and no error box
  // appears.
  nextCode = -1;
  Click(TPointTableModel::BoxCell(4));
  EXPECT_FALSE(Row(4).Checked);
  EXPECT_EQ(Row(4).HwValue, -1);
  EXPECT_EQ(asked, (std::vector<int>{2, 2, 4}));
  EXPECT_TRUE(View.ErrorBoxes.empty());
  // Painted: a tick only on rows in use.
  nextCode = 99;
  Click(TPointTableModel::BoxCell(1));
  // PaintRow gives two-decimal texts; row 6 is the row after Count 5, out of use and with load 0.
  EXPECT_TRUE(Model.PaintRow(1).Checked);
  EXPECT_EQ(Model.PaintRow(1).Load, "4.00");
  EXPECT_EQ(Model.PaintRow(1).Current, "7.20");
  EXPECT_FALSE(Model.PaintRow(6).InUse);
  EXPECT_EQ(Model.PaintRow(6).Load, "0.00");
}

TEST_F(PointTableModelTest, aHandlerThatResetsTheRowsKeepsThemReset) {
  Model.SetEnabledItems(5);
  Model.OnBoxChecked = [&](int, bool&, double, int32_t& Code) {
    Code = 55;
    Model.SetEnabledItems(-1);  // a lost link while the code was read
  };
  // The handler empties the rows before returning its code 55, so the model must not write the
  // tick or the code back into the reset row.
  Click(TPointTableModel::BoxCell(3));
  EXPECT_FALSE(Row(3).Checked);
  EXPECT_EQ(Row(3).HwValue, -1);
}

TEST_F(PointTableModelTest, tickingWithoutHandlerOnlyToggles) {
  Model.SetEnabledItems(3);
  // Without OnBoxChecked the box only toggles, and the code stays -1.
  Click(TPointTableModel::BoxCell(1));
  EXPECT_TRUE(Row(1).Checked);
  EXPECT_EQ(Row(1).HwValue, -1);
}

TEST_F(PointTableModelTest, editorOpensOnTheCellWithItsValueAndCommitsOnTheNextClick) {
  Model.SetStress(20);
  Model.SetEnabledItems(5);
  Click(TPointTableModel::CurrentCell(1));
  EXPECT_TRUE(View.EditorVisible);
  EXPECT_EQ(View.EditorValue, "7.20");
  // The editor covers CurrentCell(1), whose top is 4 + 17 = 21.
  EXPECT_EQ(View.EditorBox, (TRect{90, 21, 150, 37}));
  EXPECT_EQ(Model.EditRow(), 1);
  EXPECT_EQ(Model.EditCol(), 1);
  View.EditorValue.clear();
  // Type passes each character through EditKeyPress, which turns the comma into a dot, so the
  // editor holds "9.5".
  View.Type("9,5");
  // x 80 lies between the load cell, which ends at 70, and the current cell, which starts at 90.
  Model.MouseDown(80, 10);  // between the cells: commit and hide
  EXPECT_FALSE(View.EditorVisible);
  EXPECT_EQ(Row(1).Current, 9.5);
  // Writing the count resets marks, codes and typed values.
  Model.SetEnabledItems(5);
  // Row 1 gets its distributed 4 + 3.2 back.
  EXPECT_EQ(Row(1).Current, 7.2);
}

// An edit is committed once: a redistribution of the rows (count or maximum load) afterwards
// keeps its line, also for the row edited last; an editor still open is closed unseen.
TEST_F(PointTableModelTest, anEditIsCommittedOnceAndARedistributionForgetsIt) {
  Model.SetStress(20);
  Model.SetEnabledItems(5);
  Click(TPointTableModel::LoadCell(3));
  View.EditorValue = "13.25";
  ClickOutside();
  EXPECT_EQ(Row(3).Load, 13.25);
  Model.SetStress(10);
  // SetStress redistributes: row 3 gets 3·10/5 = 6, and the typed 13.25 is gone.
  EXPECT_EQ(Row(3).Load, 6.0);
  // No editor is open now, so neither this click nor the tick may commit the old text again.
  ClickOutside();
  Click(TPointTableModel::BoxCell(1));
  EXPECT_EQ(Row(3).Load, 6.0);

  // Open with a typed text when the count changes: nothing of it comes back.
  Click(TPointTableModel::CurrentCell(2));
  View.EditorValue = "16";
  // The count change closes the editor without committing "16", and EditRow goes back to -1.
  Model.SetEnabledItems(4);
  EXPECT_FALSE(View.EditorVisible);
  EXPECT_EQ(Model.EditRow(), -1);
  ClickOutside();
  // Both the later click and EditExit find no editor, so row 2 keeps 4 + 16·2/4 = 12 and no error
  // box appears.
  Model.EditExit();
  EXPECT_EQ(Row(2).Current, 12.0);
  EXPECT_TRUE(View.ErrorBoxes.empty());
}

TEST_F(PointTableModelTest, aTickedBoxShowsItsCodeAsATooltip) {
  Model.SetStress(20);
  Model.SetEnabledItems(5);
  Model.OnBoxChecked = [](int Index, bool& bValue, double, int32_t& hwValue) {
    // The handler leaves the code alone on an untick.
    if (bValue) hwValue = 1000 + Index;
  };
  Click(TPointTableModel::BoxCell(2));
  const TRect box = TPointTableModel::BoxCell(2);
  EXPECT_EQ(Model.ToolTipAt(box.Left, box.Top), "Входной код: 1002");
  for (const TRect& other : {TPointTableModel::BoxCell(3), TPointTableModel::LoadCell(2),
                             TPointTableModel::BoxCell(9)}) {
    // A tooltip appears only over the ticked box: an unticked box, a load cell and row 9, which is
    // out of use, give an empty text.
    EXPECT_EQ(Model.ToolTipAt(other.Left, other.Top), "");
  }
  Click(TPointTableModel::BoxCell(2));
  // After the untick the tooltip is empty, although the handler left code 1002 untouched.
  EXPECT_EQ(Model.ToolTipAt(box.Left, box.Top), "");
}

TEST_F(PointTableModelTest, leavingTheEditorCommitsAndHidesIt) {
  Model.SetStress(20);
  Model.SetEnabledItems(5);
  Click(TPointTableModel::LoadCell(1));
  View.EditorValue = "2.5";
  // EditExit commits the text the same way a click elsewhere does.
  Model.EditExit();
  EXPECT_FALSE(View.EditorVisible);
  EXPECT_EQ(Row(1).Load, 2.5);
  EXPECT_TRUE(View.ErrorBoxes.empty());
}

TEST_F(PointTableModelTest, textThatIsNoNumberIsReportedAndTheClickStopsThere) {
  Model.SetStress(20);
  Model.SetEnabledItems(5);
  Click(TPointTableModel::CurrentCell(2));
  for (const char* text : {"1.2.3", "", "."}) {
    SCOPED_TRACE(text);
    View.ErrorBoxes.clear();
    View.EditorValue = text;
    // Each bad text brings one error box built by InvalidNumberText. Row 2 keeps 4 + 16·2/5 =
    // 10.4, the click stops before ticking row 4, and the editor stays open with its text.
    Click(TPointTableModel::BoxCell(4));
    ASSERT_EQ(View.ErrorBoxes.size(), 1u);
    EXPECT_EQ(View.ErrorBoxes[0], InvalidNumberText(text));
    EXPECT_EQ(Row(2).Current, 10.4);
    EXPECT_FALSE(Row(4).Checked);
    EXPECT_TRUE(View.EditorVisible);
    EXPECT_EQ(View.EditorValue, text);
  }
}

TEST_F(PointTableModelTest, keyFilterTakesDigitsAndTheSeparator) {
  struct TKey {
    char32_t In;
    bool Taken;
    char32_t Out;
  };
  const std::vector<TKey> keys{{U'0', true, U'0'}, {U'9', true, U'9'}, {U'.', true, U'.'},
                               {U',', true, U'.'}, {8, true, 8},       {U'-', false, 0},
                               {U'a', false, 0},   {U'+', false, 0},   {U' ', false, 0},
                               {13, false, 0},     {27, false, 0},     {U'б', false, 0},
                               {U'٣', false, 0}};
  for (const TKey& k : keys) {
    char32_t key = k.In;
    // EditKeyPress changes the key in place: the comma becomes a dot, backspace (8) passes, and
    // every refused key is zeroed. This refuses the minus sign, Enter, Escape, letters and
    // non-ASCII digits.
    EXPECT_EQ(TPointTableModel::EditKeyPress(key), k.Taken) << static_cast<uint32_t>(k.In);
    EXPECT_EQ(key, k.Out) << static_cast<uint32_t>(k.In);
  }
}

TEST_F(PointTableModelTest, pastedAndDroppedTextPassesTheSameFilter) {
  const std::vector<std::pair<std::string, std::string>> texts{
      {"-3", "3"},   {"12,5", "12.5"}, {"1a2b", "12"}, {" 7.25\n", "7.25"},
      {"абв4", "4"}, {"\b9", "9"},     {"", ""},       {"1e3", "13"},
  };
  // Pasted text keeps only the characters the key filter takes, with the comma turned into a dot.
  // Backspace, which the filter takes as a key, is dropped here, and "1e3" loses its exponent to
  // become "13".
  for (const auto& [in, out] : texts) EXPECT_EQ(TPointTableModel::FilterEditText(in), out) << in;
}

TEST(NumberTextTest, formatsAndParsesWithTheDotOnly) {
  // FormatNumber always gives two decimals, so 0.005 becomes "0.01".
  EXPECT_EQ(FormatNumber(7.2), "7.20");
  EXPECT_EQ(FormatNumber(-1.5), "-1.50");
  EXPECT_EQ(FormatNumber(20), "20.00");
  EXPECT_EQ(FormatNumber(0.005), "0.01");
  double v = -1;
  // ParseNumber takes surrounding spaces but only a dot as separator.
  EXPECT_TRUE(ParseNumber(" 12.5 ", v));
  EXPECT_EQ(v, 12.5);
  EXPECT_TRUE(ParseNumber("4", v));
  EXPECT_EQ(v, 4.0);
  v = -1;
  for (const char* bad : {"", " ", "12,5", "1.2.3", "abc", "4mA", "inf", "nan", "."}) {
    // A refused text leaves v untouched, which is why v is reset to -1 first.
    EXPECT_FALSE(ParseNumber(bad, v)) << bad;
    EXPECT_EQ(v, -1) << bad;
  }
}

}  // namespace
}  // namespace qvcal
