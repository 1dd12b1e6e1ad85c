// The point table: 31 rows of (load in tonne-force, output current in mA, check box) in which
// the operator lays out the calibration points. Rows 0..EnabledItems are in use and start as a
// straight line from (0, 4 mA) to (Stress, 20 mA); a load or current is edited in place by a
// click on its cell; a tick on a row's box asks the owner (OnBoxChecked) to capture the
// device's input code for that row.
#pragma once

#include <QRect>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

class QLineEdit;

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

class TPointTable : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRowCount = 31;
  static constexpr int kLastRow = kRowCount - 1;

  // Places itself at 10, 30 with 184 x 550 in Owner and makes every number conversion of
  // the process use "." as the decimal separator.
  explicit TPointTable(QWidget* Owner);

  int EnabledItems() const { return EnabledCount; }
  // Marks rows 0..Value in use (-1: none), clears every mark and captured code and lays the
  // default line over the rows in use. Values are limited to -1..30.
  void SetEnabledItems(int Value);
  double Stress() const { return StressValue; }
  // Distributes 0..Value tonne-force and 4..20 mA over the rows in use; marks and captured
  // codes stay.
  void SetStress(double Value);
  // Row Index (0..30) as a whole; an index out of range gives an empty row.
  void GetItem(int Index, TPointItem& Item) const;

  TBoxChecked OnBoxChecked;

  // Cells of row Row in the control's client area.
  static QRect LoadCell(int Row);
  static QRect CurrentCell(int Row);
  static QRect BoxCell(int Row);

  QLineEdit* EditBox() const { return Edit; }
  int EditRow() const { return EditRowIndex; }
  int EditCol() const { return EditColIndex; }

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void MouseDown(int X, int Y);
  void ClearItems();
  // Stores the edit box's number in the cell last opened. False (after an error box) when the
  // text is not a number; nothing changes then.
  bool CommitEdit();
  // Returns false when the key must be discarded; "," becomes ".".
  static bool EditKeyPress(QString& Text);
  void EditExit();
  void OpenEditor(const QRect& Cell, double Value, int Row, int Col);
  void HideEditor();

  QLineEdit* Edit;
  int EnabledCount = 0;
  int EditRowIndex = -1;  // cell last opened; kept for every later commit
  int EditColIndex = -1;  // 0 load, 1 current
  double StressValue = 0.0;
  std::array<TPointItem, kRowCount> Items{};
  bool Hiding = false;  // the editor is being hidden by the control itself
};

}  // namespace qvcal
