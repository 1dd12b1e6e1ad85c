#include "form/point_table_model.h"

#include <algorithm>
#include <clocale>

#include "form/number_text.h"

namespace qvcal {

namespace {

TRect CellOfRow(int Row, int Left, int Right) {
  const int top = TPointTableModel::RowTop(Row);
  return TRect{Left, top + 4, Right, top + 20};
}

}  // namespace

TPointTableModel::TPointTableModel(TPointTableView& TableView) : View(TableView) {
  ClearItems();
  // Loads and currents are typed and shown with "." whatever the regional settings say; the
  // C library's own conversions follow the same rule for the whole process.
  std::setlocale(LC_NUMERIC, "C");
  EditRowIndex = -1;
  EditColIndex = -1;
}

TRect TPointTableModel::LoadCell(int Row) {
  return CellOfRow(Row, 10, 70);
}
TRect TPointTableModel::CurrentCell(int Row) {
  return CellOfRow(Row, 90, 150);
}
TRect TPointTableModel::BoxCell(int Row) {
  return CellOfRow(Row, 158, 175);
}
TRect TPointTableModel::CheckMark(int Row) {
  const int top = RowTop(Row);
  return TRect{163, top + 9, 170, top + 15};
}

TPointTableModel::TCell TPointTableModel::HitTest(int X, int Y, int& Row) {
  for (int i = 0; i < kRowCount; ++i) {
    Row = i;
    if (LoadCell(i).Contains(X, Y)) return TCell::Load;
    if (CurrentCell(i).Contains(X, Y)) return TCell::Current;
    if (BoxCell(i).Contains(X, Y)) return TCell::Box;
  }
  Row = -1;
  return TCell::None;
}

void TPointTableModel::ClearItems() {
  for (TPointItem& item : Items) item = TPointItem{};
}

void TPointTableModel::SetEnabledItems(int Value) {
  Value = std::clamp(Value, -1, kLastRow);
  ForgetEdit();
  EnabledCount = Value;
  ClearItems();
  for (int i = 0; i < kRowCount; ++i) Items[i].Enabled = Value >= i;
  SetStress(StressValue);
  if (Value < 1) View.RepaintTable(true);
}

void TPointTableModel::SetStress(double Value) {
  const int n = EnabledCount;
  StressValue = Value;
  // The editor's text belongs to the rows as they were: committed later it would put an old
  // value between the new ones, unseen.
  ForgetEdit();
  // Row 0 belongs to the line even when no row is in use: SetEnabledItems cleared it anyway,
  // and rows out of use are drawn empty.
  if (n >= 0) {
    Items[0].Load = 0.0;
    Items[0].Current = 4.0;
  }
  if (n < 1) return;
  // Running sums with the steps computed once, as the transmitter's tables were always laid out.
  const double loadStep = Value / n;
  const double currentStep = 16.0 / n;
  for (int i = 1; i < n; ++i) {
    Items[i].Load = loadStep + Items[i - 1].Load;
    Items[i].Current = currentStep + Items[i - 1].Current;
  }
  Items[n].Load = Value;
  Items[n].Current = 20.0;
  View.RepaintTable(true);
}

void TPointTableModel::GetItem(int Index, TPointItem& Item) const {
  Item = (Index >= 0 && Index < kRowCount) ? Items[Index] : TPointItem{};
}

TPointTableModel::TPaintRow TPointTableModel::PaintRow(int Row) const {
  TPaintRow row;
  TPointItem item;
  GetItem(Row, item);
  // Rows out of use never hold anything (SetEnabledItems clears them and nothing writes them),
  // so they are drawn as empty grey rows.
  row.InUse = item.Enabled;
  row.Checked = item.Enabled && item.Checked;
  row.Load = FormatNumber(item.Enabled ? item.Load : 0.0);
  row.Current = FormatNumber(item.Enabled ? item.Current : 0.0);
  return row;
}

void TPointTableModel::ForgetEdit() {
  CloseEditor();
  EditRowIndex = -1;
  EditColIndex = -1;
}

bool TPointTableModel::CommitEdit() {
  // Only an open editor holds an edit: once it is closed its text has been committed (or
  // forgotten) and must not come back.
  if (!EditorOpen || EditRowIndex < 0 || EditColIndex < 0) return true;
  const std::string text = View.EditorText();
  double value = 0.0;
  if (!ParseNumber(text, value)) {
    View.ShowErrorBox(InvalidNumberText(text));
    return false;
  }
  // A row that went out of use since the cell was opened holds nothing: the value is dropped,
  // as its row is drawn empty.
  if (EditRowIndex > EnabledCount) return true;
  if (EditColIndex == 0) {
    Items[EditRowIndex].Load = value;
  } else {
    Items[EditRowIndex].Current = value;
  }
  return true;
}

void TPointTableModel::OpenEditor(const TRect& Cell, double Value, int Row, int Col) {
  EditorOpen = true;
  EditRowIndex = Row;
  EditColIndex = Col;
  View.ShowEditor(TRect{Cell.Left, Cell.Top, Cell.Left + kEditWidth, Cell.Top + kEditHeight},
                  FormatNumber(Value));
}

void TPointTableModel::CloseEditor() {
  if (!EditorOpen) return;
  EditorOpen = false;
  View.HideEditor();
}

void TPointTableModel::MouseDown(int X, int Y) {
  if (!EnabledFlag || EnabledCount < 1) return;
  if (!CommitEdit()) return;
  for (int i = 0; i <= EnabledCount && i < kRowCount; ++i) {
    if (LoadCell(i).Contains(X, Y)) {
      OpenEditor(LoadCell(i), Items[i].Load, i, 0);
      return;
    }
    if (CurrentCell(i).Contains(X, Y)) {
      OpenEditor(CurrentCell(i), Items[i].Current, i, 1);
      return;
    }
    if (BoxCell(i).Contains(X, Y)) {
      TPointItem& item = Items[i];
      item.Checked = !item.Checked;
      View.RepaintTable(false);
      if (OnBoxChecked) {
        const bool was = item.Checked;
        bool checked = item.Checked;
        int32_t code = item.HwValue;
        OnBoxChecked(i, checked, item.Current, code);
        // The handler may have reset the rows meanwhile (a lost link); only a row still in
        // use takes its answer.
        if (i <= EnabledCount) {
          Items[i].Checked = checked;
          Items[i].HwValue = code;
        }
        if (Items[i].Checked != was) View.RepaintTable(false);
      }
      continue;
    }
    CloseEditor();
  }
}

void TPointTableModel::EditExit() {
  if (!CommitEdit()) return;
  CloseEditor();
}

std::string TPointTableModel::ToolTipAt(int X, int Y) const {
  int row = -1;
  if (HitTest(X, Y, row) != TCell::Box || row > EnabledCount) return {};
  const TPointItem& item = Items[static_cast<size_t>(row)];
  if (!item.Checked || item.HwValue < 0) return {};
  return std::string(kCodeToolTip) + std::to_string(item.HwValue);
}

bool TPointTableModel::EditKeyPress(char32_t& Key) {
  if (Key == U',' || Key == U'.') Key = U'.';
  const bool allowed = Key == 8 || Key == U'.' || (Key >= U'0' && Key <= U'9');
  if (!allowed) Key = 0;
  return allowed;
}

std::string TPointTableModel::FilterEditText(const std::string& Text) {
  std::string out;
  for (const char c : Text) {
    // Bytes of multi-byte characters are never digits or separators: all of them go.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) continue;
    char32_t key = byte;
    if (key == 8) continue;  // backspace edits; inside a text it is no character to keep
    if (EditKeyPress(key)) out.push_back(static_cast<char>(key));
  }
  return out;
}

}  // namespace qvcal
