#include "ui/point_table.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <clocale>

#include "ui/error_box.h"
#include "ui/number_text.h"
#include "ui/ui_style.h"

namespace qvcal {

namespace {

constexpr int kRowPitch = 17;
constexpr int kEditWidth = 60;

int RowTop(int Row) {
  return kRowPitch * Row;
}

// Draws a cell the way the rows are framed: outline in the pen, inside in the brush, covering
// Cell's left/top edges and excluding its right/bottom edges.
void DrawCell(QPainter& Painter, const QRect& Cell) {
  Painter.drawRect(Cell.adjusted(0, 0, -1, -1));
}

}  // namespace

TPointTable::TPointTable(QWidget* Owner) : QWidget(Owner), Edit(new QLineEdit(this)) {
  setObjectName(QStringLiteral("PointTable"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);  // a click must leave the focus in the editor
  setGeometry(10, 30, 184, 550);

  Edit->setObjectName(QStringLiteral("EditBox"));
  Edit->hide();
  Edit->setFrame(false);
  Edit->setGeometry(0, 0, kEditWidth, 17);
  Edit->setStyleSheet(QStringLiteral("QLineEdit { background: rgb(%1, %2, %3); border: 1px solid "
                                     "rgb(160, 160, 160); padding: 0px 1px; }")
                          .arg(clMoneyGreen.red())
                          .arg(clMoneyGreen.green())
                          .arg(clMoneyGreen.blue()));
  Edit->setContextMenuPolicy(Qt::NoContextMenu);  // no pasting past the key filter
  Edit->installEventFilter(this);

  ClearItems();
  // Loads and currents are typed and shown with "." whatever the regional settings say; the
  // C library's own conversions follow the same rule for the whole process.
  std::setlocale(LC_NUMERIC, "C");
  EditRowIndex = -1;
  EditColIndex = -1;
}

QRect TPointTable::LoadCell(int Row) {
  return QRect(QPoint(10, RowTop(Row) + 4), QPoint(69, RowTop(Row) + 19));
}
QRect TPointTable::CurrentCell(int Row) {
  return QRect(QPoint(90, RowTop(Row) + 4), QPoint(149, RowTop(Row) + 19));
}
QRect TPointTable::BoxCell(int Row) {
  return QRect(QPoint(158, RowTop(Row) + 4), QPoint(174, RowTop(Row) + 19));
}

void TPointTable::ClearItems() {
  for (TPointItem& item : Items) item = TPointItem{};
}

void TPointTable::SetEnabledItems(int Value) {
  Value = std::clamp(Value, -1, kLastRow);
  EnabledCount = Value;
  ClearItems();
  for (int i = 0; i < kRowCount; ++i) Items[i].Enabled = Value >= i;
  SetStress(StressValue);
  if (Value < 1) repaint();
}

void TPointTable::SetStress(double Value) {
  const int n = EnabledCount;
  StressValue = Value;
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
  repaint();
}

void TPointTable::GetItem(int Index, TPointItem& Item) const {
  Item = (Index >= 0 && Index < kRowCount) ? Items[Index] : TPointItem{};
}

void TPointTable::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(clBtnShadow);
  p.setBrush(Qt::NoBrush);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.fillRect(rect().adjusted(1, 1, -1, -1), clBtnFace);

  QFont smallFont = font();
  smallFont.setPixelSize(9);  // 7 points at 96 pixels per inch
  QFont valueFont = font();
  valueFont.setPixelSize(11);  // 8 points
  p.setBackgroundMode(Qt::OpaqueMode);

  for (int i = 0; i < kRowCount; ++i) {
    const TPointItem& item = Items[i];
    const int y = RowTop(i);
    // Rows out of use never hold anything (SetEnabledItems clears them and nothing writes
    // them), so they are drawn as empty grey rows.
    const QColor rowColour = item.Enabled ? clWindow : clBtnFace;
    const double load = item.Enabled ? item.Load : 0.0;
    const double current = item.Enabled ? item.Current : 0.0;
    p.setPen(clGray);
    p.setBrush(rowColour);
    DrawCell(p, LoadCell(i));
    DrawCell(p, CurrentCell(i));
    DrawCell(p, BoxCell(i));

    p.setBackground(rowColour);
    p.setFont(smallFont);
    p.setPen(clGray);
    p.drawText(QRect(125, y + 7, 24, 12), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("(mA)"));
    p.drawText(QRect(50, y + 7, 19, 12), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("(тс)"));
    p.setFont(valueFont);
    p.setPen(Qt::black);
    p.drawText(QRect(15, y + 5, 35, 14), Qt::AlignLeft | Qt::AlignTop, FormatValue(load));
    p.drawText(QRect(95, y + 5, 30, 14), Qt::AlignLeft | Qt::AlignTop, FormatValue(current));

    if (item.Enabled && item.Checked) {
      p.setPen(clGray);
      p.setBrush(Qt::black);
      p.drawRect(QRect(QPoint(163, y + 9), QPoint(168, y + 13)));
    }
  }
}

void TPointTable::mousePressEvent(QMouseEvent* Event) {
  // Every button acts alike.
  Event->accept();
  const QPoint at = Event->position().toPoint();
  MouseDown(at.x(), at.y());
}

void TPointTable::mouseReleaseEvent(QMouseEvent* Event) {
  Event->accept();
}

bool TPointTable::CommitEdit() {
  if (EditRowIndex < 0 || EditColIndex < 0) return true;
  double value = 0.0;
  if (!ParseValue(Edit->text(), value)) {
    ShowErrorBox(InvalidNumberText(Edit->text()));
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

void TPointTable::OpenEditor(const QRect& Cell, double Value, int Row, int Col) {
  Edit->setGeometry(Cell.left(), Cell.top(), kEditWidth, 16);
  Edit->setText(FormatValue(Value));
  Edit->show();
  Edit->setFocus(Qt::MouseFocusReason);
  EditRowIndex = Row;
  EditColIndex = Col;
}

void TPointTable::HideEditor() {
  if (!Edit->isVisible()) return;
  Hiding = true;
  // Take the focus first so that hiding does not hand it to some other control of the window.
  if (Edit->hasFocus()) setFocus(Qt::OtherFocusReason);
  Edit->hide();
  Hiding = false;
}

void TPointTable::MouseDown(int X, int Y) {
  if (EnabledCount < 1) return;
  if (!CommitEdit()) return;
  const QPoint at(X, Y);
  for (int i = 0; i <= EnabledCount && i < kRowCount; ++i) {
    TPointItem& item = Items[i];
    if (LoadCell(i).contains(at)) {
      OpenEditor(LoadCell(i), item.Load, i, 0);
      return;
    }
    if (CurrentCell(i).contains(at)) {
      OpenEditor(CurrentCell(i), item.Current, i, 1);
      return;
    }
    if (BoxCell(i).contains(at)) {
      item.Checked = !item.Checked;
      update();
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
        if (Items[i].Checked != was) update();
      }
      continue;
    }
    HideEditor();
  }
}

bool TPointTable::EditKeyPress(QString& Text) {
  if (Text.size() != 1) return false;
  QChar key = Text.at(0);
  if (key == QLatin1Char(',') || key == QLatin1Char('.')) key = QLatin1Char('.');
  const bool allowed = key == QChar(8) || key == QLatin1Char('.') ||
                       (key >= QLatin1Char('0') && key <= QLatin1Char('9'));
  if (!allowed) return false;
  Text = QString(key);
  return true;
}

void TPointTable::EditExit() {
  if (!CommitEdit()) return;
  MouseDown(0, 0);
}

bool TPointTable::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != Edit) return QWidget::eventFilter(Watched, Event);
  if (Event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(Event);
    QString text = key->text();
    // Keys without a character (arrows, Home, Delete) edit as usual; every typed character
    // goes through the filter, Enter and Escape included.
    if (text.isEmpty() || key->key() == Qt::Key_Delete) return false;
    if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Tab ||
        key->key() == Qt::Key_Backtab) {
      return false;
    }
    if (!EditKeyPress(text)) return true;
    if (text != key->text()) {
      Edit->insert(text);
      return true;
    }
    return false;
  }
  if (Event->type() == QEvent::FocusOut && !Hiding && Edit->isVisible()) {
    // Only a move to another control of the window counts as leaving the editor: a message
    // box or another window taking over does not.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(Event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) EditExit();
  }
  return QWidget::eventFilter(Watched, Event);
}

}  // namespace qvcal
