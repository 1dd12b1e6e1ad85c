// The point table's behaviour, free of any toolkit: 31 rows of (load in tonne-force, output
// current in mA, check box) in which the operator lays out the calibration points. Rows
// 0..EnabledItems are in use and start as a straight line from (0, 4 mA) to (Stress, 20 mA); a
// load or current is edited in place by a click on its cell; a tick on a row's box asks the
// owner (OnBoxChecked) to capture the device's input code for that row.
//
// A view draws the rows (PaintRow, the cell rectangles, the colours of form_types.h), shows the
// in-place editor where the model asks, and forwards the operator's mouse-downs (MouseDown),
// the editor losing the focus to another control (EditExit) and every text that enters the
// editor: each typed character through EditKeyPress, anything else (paste, drop) through
// FilterEditText. Everything runs on the window's thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "form/form_types.h"

namespace qvcal {

struct TPointItem {
  double Load = 0.0;     // tonne-force; only guides the operator
  double Current = 0.0;  // mA
  int32_t HwValue = -1;  // input code captured when the box was ticked; -1: none
  bool Enabled = false;  // row in use
  bool Checked = false;  // the row's check box
};

// Called after the operator toggled a row's box: bValue is the new state, hwValue the row's
// captured code; the handler may clear bValue (the capture failed) and set hwValue.
using TBoxChecked = std::function<void(int Index, bool& bValue, double rValue, int32_t& hwValue)>;

// What the model needs from the control that shows it.
class TPointTableView {
 public:
  virtual ~TPointTableView() = default;
  // Repaints the rows: Now, before returning (the rows must be visible at once); otherwise at
  // the platform's next paint.
  virtual void RepaintTable(bool Now) = 0;
  // Places the in-place editor at Box (client pixels of the table), sets its text, shows it and
  // gives it the keyboard focus.
  virtual void ShowEditor(const TRect& Box, const std::string& Text) = 0;
  // Hides the editor without counting it as the operator leaving it (no EditExit follows).
  virtual void HideEditor() = 0;
  // The editor's text as it is now (UTF-8).
  virtual std::string EditorText() const = 0;
  // A modal box with the title "Ошибка", the error icon and one OK button, no owner window.
  virtual void ShowErrorBox(const std::string& Text) = 0;
};

class TPointTableModel {
 public:
  static constexpr int kRowCount = 31;
  static constexpr int kLastRow = kRowCount - 1;
  // Where the window puts the control, and its size.
  static constexpr TRect kBounds{10, 30, 10 + 184, 30 + 550};
  // The editor: created 60 x 17, opened 60 x 16 at a cell's top-left corner.
  static constexpr int kEditWidth = 60;
  static constexpr int kEditHeight = 16;
  static constexpr int kEditCreatedHeight = 17;

  // Makes every number conversion of the process use "." as the decimal separator.
  explicit TPointTableModel(TPointTableView& TableView);
  TPointTableModel(const TPointTableModel&) = delete;
  TPointTableModel& operator=(const TPointTableModel&) = delete;

  int EnabledItems() const { return EnabledCount; }
  // Marks rows 0..Value in use (-1: none), clears every mark and captured code and lays the
  // default line over the rows in use. Values are limited to -1..30.
  void SetEnabledItems(int Value);
  double Stress() const { return StressValue; }
  // Distributes 0..Value tonne-force and 4..20 mA over the rows in use; marks and captured
  // codes stay, an open editor is closed and its text forgotten.
  void SetStress(double Value);
  // Row Index (0..30) as a whole; an index out of range gives an empty row.
  void GetItem(int Index, TPointItem& Item) const;

  // The control as a whole: a disabled table ignores the mouse (the view greys nothing).
  bool Enabled() const { return EnabledFlag; }
  void SetEnabled(bool Value) { EnabledFlag = Value; }

  TBoxChecked OnBoxChecked;

  // Cells of row Row in the control's client area.
  static TRect LoadCell(int Row);
  static TRect CurrentCell(int Row);
  static TRect BoxCell(int Row);
  // The black square of a ticked box.
  static TRect CheckMark(int Row);
  enum class TCell { None, Load, Current, Box };
  // The cell under (X, Y) among rows 0..30, with its row (-1 for none).
  static TCell HitTest(int X, int Y, int& Row);

  // One row as the control paints it: grey and empty when out of use, values with "%.2f".
  struct TPaintRow {
    bool InUse = false;
    bool Checked = false;
    std::string Load;
    std::string Current;
  };
  TPaintRow PaintRow(int Row) const;
  // Top of row Row's band (the labels "(mA)" at x 125 and "(тс)" at x 50 sit at +7, the values
  // at x 15 and x 95 at +5).
  static int RowTop(int Row) { return kRowPitch * Row; }

  // The operator's input.
  // Any mouse button, pressed at (X, Y) of the control's client area.
  void MouseDown(int X, int Y);
  // The focus moved from the editor to another control of the window.
  void EditExit();
  // One typed character: false when it must be discarded; "," becomes ".". Backspace (8)
  // passes.
  static bool EditKeyPress(char32_t& Key);
  // A text that enters the editor in one piece (paste, drop): each character through
  // EditKeyPress, the discarded ones left out.
  static std::string FilterEditText(const std::string& Text);

  // The captured input code of a ticked row, for the tooltip of its box at (X, Y); "" where
  // there is none. The view asks when the pointer rests on the table.
  std::string ToolTipAt(int X, int Y) const;
  static constexpr const char* kCodeToolTip = "Входной код: ";

  // The cell open in the editor; -1 when none (redistributing the rows closes it).
  int EditRow() const { return EditRowIndex; }
  int EditCol() const { return EditColIndex; }  // 0 load, 1 current
  bool EditorShown() const { return EditorOpen; }

 private:
  static constexpr int kRowPitch = 17;

  void ClearItems();
  // Closes the editor without committing its text.
  void ForgetEdit();
  // Stores the editor's number in the cell last opened. False (after an error box) when the
  // text is not a number; nothing changes then.
  bool CommitEdit();
  void OpenEditor(const TRect& Cell, double Value, int Row, int Col);
  void CloseEditor();

  TPointTableView& View;
  int EnabledCount = 0;
  int EditRowIndex = -1;
  int EditColIndex = -1;
  double StressValue = 0.0;
  bool EnabledFlag = true;
  bool EditorOpen = false;
  std::array<TPointItem, kRowCount> Items{};
};

}  // namespace qvcal
