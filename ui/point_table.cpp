#include "ui/point_table.h"

#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QValidator>

#include "ui/error_box.h"
#include "ui/ui_style.h"

namespace qvcal {

namespace {

QRect ToQRect(const TRect& R) {
  return QRect(R.Left, R.Top, R.Width(), R.Height());
}

// Draws a rectangle the way the rows are framed: outline in the pen, inside in the brush,
// covering R's left/top edges and excluding its right/bottom edges.
void DrawFramed(QPainter& Painter, const TRect& R) {
  Painter.drawRect(QRect(R.Left, R.Top, R.Width() - 1, R.Height() - 1));
}

// Every change of the editor's text (a paste by keys or by the middle button, a drop) passes
// the model's filter; typed characters have passed it already and pass unchanged.
class TEditFilter : public QValidator {
 public:
  using QValidator::QValidator;

  State validate(QString& Input, int& Pos) const override {
    const std::string before = TPointTableModel::FilterEditText(Input.left(Pos).toStdString());
    const std::string after = TPointTableModel::FilterEditText(Input.mid(Pos).toStdString());
    Input = QString::fromStdString(before + after);
    Pos = static_cast<int>(before.size());
    return Acceptable;
  }
};

}  // namespace

TPointTable::TPointTable(QWidget* Owner) : TPointTable(Owner, nullptr) {}

TPointTable::TPointTable(QWidget* Owner, TPointTableModel& Model) : TPointTable(Owner, &Model) {}

TPointTable::TPointTable(QWidget* Owner, TPointTableModel* Model)
    : QWidget(Owner), ModelRef(Model), Edit(new QLineEdit(this)) {
  if (!ModelRef) {
    OwnModel = std::make_unique<TPointTableModel>(*this);
    ModelRef = OwnModel.get();
  }
  setObjectName(QStringLiteral("PointTable"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);  // a click must leave the focus in the editor
  const TRect& bounds = TPointTableModel::kBounds;
  setGeometry(ToQRect(bounds));

  Edit->setObjectName(QStringLiteral("EditBox"));
  Edit->hide();
  Edit->setFrame(false);
  Edit->setGeometry(0, 0, TPointTableModel::kEditWidth, TPointTableModel::kEditCreatedHeight);
  Edit->setStyleSheet(QStringLiteral("QLineEdit { background: rgb(%1, %2, %3); border: 1px solid "
                                     "rgb(160, 160, 160); padding: 0px 1px; }")
                          .arg(clMoneyGreen.Red)
                          .arg(clMoneyGreen.Green)
                          .arg(clMoneyGreen.Blue));
  Edit->setContextMenuPolicy(Qt::NoContextMenu);
  Edit->setValidator(new TEditFilter(Edit));
  Edit->installEventFilter(this);
}

TPointTable::~TPointTable() = default;

QRect TPointTable::LoadCell(int Row) {
  return ToQRect(TPointTableModel::LoadCell(Row));
}
QRect TPointTable::CurrentCell(int Row) {
  return ToQRect(TPointTableModel::CurrentCell(Row));
}
QRect TPointTable::BoxCell(int Row) {
  return ToQRect(TPointTableModel::BoxCell(Row));
}

void TPointTable::RepaintTable(bool Now) {
  if (Now) {
    repaint();
  } else {
    update();
  }
}

void TPointTable::ShowEditor(const TRect& Box, const std::string& Text) {
  Edit->setGeometry(ToQRect(Box));
  Edit->setText(QString::fromStdString(Text));
  Edit->show();
  Edit->setFocus(Qt::MouseFocusReason);
}

void TPointTable::HideEditor() {
  if (!Edit->isVisible()) return;
  Hiding = true;
  // Take the focus first so that hiding does not hand it to some other control of the window.
  if (Edit->hasFocus()) setFocus(Qt::OtherFocusReason);
  Edit->hide();
  Hiding = false;
}

std::string TPointTable::EditorText() const {
  return Edit->text().toStdString();
}

void TPointTable::ShowErrorBox(const std::string& Text) {
  qvcal::ShowErrorBox(QString::fromStdString(Text));
}

bool TPointTable::event(QEvent* Event) {
  if (Event->type() != QEvent::ToolTip) return QWidget::event(Event);
  auto* help = static_cast<QHelpEvent*>(Event);
  const std::string text = ModelRef->ToolTipAt(help->pos().x(), help->pos().y());
  if (text.empty()) {
    QToolTip::hideText();
    Event->ignore();
  } else {
    QToolTip::showText(help->globalPos(), QString::fromStdString(text), this);
  }
  return true;
}

void TPointTable::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(QtColour(clBtnShadow));
  p.setBrush(Qt::NoBrush);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.fillRect(rect().adjusted(1, 1, -1, -1), QtColour(clBtnFace));

  QFont smallFont = font();
  smallFont.setPixelSize(9);  // 7 points at 96 pixels per inch
  QFont valueFont = font();
  valueFont.setPixelSize(11);  // 8 points
  p.setBackgroundMode(Qt::OpaqueMode);

  for (int i = 0; i < kRowCount; ++i) {
    const TPointTableModel::TPaintRow row = ModelRef->PaintRow(i);
    const int y = TPointTableModel::RowTop(i);
    const QColor rowColour = row.InUse ? QtColour(clWindow) : QtColour(clBtnFace);
    p.setPen(QtColour(clGray));
    p.setBrush(rowColour);
    DrawFramed(p, TPointTableModel::LoadCell(i));
    DrawFramed(p, TPointTableModel::CurrentCell(i));
    DrawFramed(p, TPointTableModel::BoxCell(i));

    p.setBackground(rowColour);
    p.setFont(smallFont);
    p.setPen(QtColour(clGray));
    p.drawText(QRect(125, y + 7, 24, 12), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("(mA)"));
    p.drawText(QRect(50, y + 7, 19, 12), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("(тс)"));
    p.setFont(valueFont);
    p.setPen(Qt::black);
    p.drawText(QRect(15, y + 5, 35, 14), Qt::AlignLeft | Qt::AlignTop,
               QString::fromStdString(row.Load));
    p.drawText(QRect(95, y + 5, 30, 14), Qt::AlignLeft | Qt::AlignTop,
               QString::fromStdString(row.Current));

    if (row.Checked) {
      p.setPen(QtColour(clGray));
      p.setBrush(Qt::black);
      DrawFramed(p, TPointTableModel::CheckMark(i));
    }
  }
}

void TPointTable::mousePressEvent(QMouseEvent* Event) {
  // Every button acts alike.
  Event->accept();
  const QPoint at = Event->position().toPoint();
  if (OnMouseDown) {
    OnMouseDown(at.x(), at.y());
  } else {
    ModelRef->MouseDown(at.x(), at.y());
  }
}

void TPointTable::mouseReleaseEvent(QMouseEvent* Event) {
  Event->accept();
}

bool TPointTable::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != Edit) return QWidget::eventFilter(Watched, Event);
  if (Event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(Event);
    const QString text = key->text();
    // Keys without a character (arrows, Home, Delete, the paste keys) edit as usual, a paste
    // through the editor's filter; every typed character goes through the key filter, Enter
    // and Escape included.
    if (text.isEmpty() || key->key() == Qt::Key_Delete) return false;
    if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Tab ||
        key->key() == Qt::Key_Backtab) {
      return false;
    }
    const QList<uint> chars = text.toUcs4();
    if (chars.size() != 1) return true;
    char32_t typed = chars.first();
    if (!TPointTableModel::EditKeyPress(typed)) return true;
    if (typed != chars.first()) {
      Edit->insert(QString::fromUcs4(&typed, 1));
      return true;
    }
    return false;
  }
  if (Event->type() == QEvent::FocusOut && !Hiding && Edit->isVisible()) {
    // Only a move to another control of the window counts as leaving the editor: a message
    // box or another window taking over does not.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(Event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      if (OnEditExit) {
        OnEditExit();
      } else {
        ModelRef->EditExit();
      }
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

}  // namespace qvcal
