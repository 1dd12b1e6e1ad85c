// The point table control: draws the rows of a TPointTableModel (form/point_table_model.h),
// hosts its in-place editor and forwards the operator's clicks, the editor's loss of focus and
// every text that enters the editor to the model. Alone (tests, other hosts) it owns a model of
// its own; in the window it shows the window core's model.
#pragma once

#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>

#include "form/point_table_model.h"

class QLineEdit;

namespace qvcal {

class TPointTable : public QWidget, public TPointTableView {
  Q_OBJECT

 public:
  static constexpr int kRowCount = TPointTableModel::kRowCount;
  static constexpr int kLastRow = TPointTableModel::kLastRow;

  // Places itself at 10, 30 with 184 x 550 in Owner, with a model of its own.
  explicit TPointTable(QWidget* Owner);
  // The same, showing Model, whose view forwards to this control (see TMainFrm).
  TPointTable(QWidget* Owner, TPointTableModel& Model);
  ~TPointTable() override;

  TPointTableModel& Model() const { return *ModelRef; }

  // The model's operations, for the owner's convenience.
  int EnabledItems() const { return ModelRef->EnabledItems(); }
  void SetEnabledItems(int Value) { ModelRef->SetEnabledItems(Value); }
  double Stress() const { return ModelRef->Stress(); }
  void SetStress(double Value) { ModelRef->SetStress(Value); }
  void GetItem(int Index, TPointItem& Item) const { ModelRef->GetItem(Index, Item); }
  int EditRow() const { return ModelRef->EditRow(); }
  int EditCol() const { return ModelRef->EditCol(); }

  // Where the operator's clicks and the editor's loss of focus go; the model's own handlers
  // unless the owner routes them through its handlers.
  std::function<void(int X, int Y)> OnMouseDown;
  std::function<void()> OnEditExit;

  // Cells of row Row in the control's client area.
  static QRect LoadCell(int Row);
  static QRect CurrentCell(int Row);
  static QRect BoxCell(int Row);

  QLineEdit* EditBox() const { return Edit; }

  // TPointTableView
  void RepaintTable(bool Now) override;
  void ShowEditor(const TRect& Box, const std::string& Text) override;
  void HideEditor() override;
  std::string EditorText() const override;
  void ShowErrorBox(const std::string& Text) override;

 protected:
  // Tooltips: the captured input code of a ticked row's box, as the model words it.
  bool event(QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  TPointTable(QWidget* Owner, TPointTableModel* Model);

  std::unique_ptr<TPointTableModel> OwnModel;  // alone only
  TPointTableModel* ModelRef = nullptr;
  QLineEdit* Edit;
  bool Hiding = false;  // the editor is being hidden by the control itself
};

}  // namespace qvcal
