/*
 * Steps a clamped integer position with two auto-repeating arrow buttons or the Up and Down keys,
 * and mirrors it into a buddy line edit. Operator steps go through Step, which emits Clicked only
 * when the position actually moves. SetPosition is used by Associate and by other code; it writes
 * the edit but emits nothing.
 */
#include "ui/up_down.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

namespace qvcal {

TUpDown::TUpDown(QWidget* Parent, int Lowest, int Highest, int Position)
    : QWidget(Parent),
      Up(new QToolButton(this)),
      Down(new QToolButton(this)),
      Min(Lowest),
      Max(Highest),
      Pos(std::clamp(Position, Lowest, Highest)) {
  // Only the control itself takes Tab focus, so that keyPressEvent receives the arrow keys; the
  // buttons stay out of the tab order.
  setFocusPolicy(Qt::TabFocus);
  for (QToolButton* b : {Up, Down}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRepeat(true);
  }
  Up->setArrowType(Qt::UpArrow);
  Down->setArrowType(Qt::DownArrow);
  connect(Up, &QToolButton::clicked, this, [this] { Step(1); });
  connect(Down, &QToolButton::clicked, this, [this] { Step(-1); });
}

void TUpDown::SetPosition(int Value) {
  Pos = std::clamp(Value, Min, Max);
  if (Buddy) Buddy->setText(QString::number(Pos));
}

void TUpDown::Associate(QLineEdit* Edit) {
  Buddy = Edit;
  // Writes the current position into the newly associated edit at once.
  SetPosition(Pos);
}

void TUpDown::Step(int Delta) {
  const int next = std::clamp(Pos + Delta, Min, Max);
  // A press at a limit changes nothing, so it must not reset the operator's rows either.
  if (next == Pos) return;
  SetPosition(next);
  emit Clicked();
}

void TUpDown::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Up) {
    Step(1);
  } else if (Event->key() == Qt::Key_Down) {
    Step(-1);
  } else {
    QWidget::keyPressEvent(Event);
  }
}

void TUpDown::resizeEvent(QResizeEvent*) {
  // The lower button takes the odd pixel: at height 21, Up gets 10 rows and Down gets 11.
  const int half = height() / 2;
  Up->setGeometry(0, 0, width(), half);
  Down->setGeometry(0, half, width(), height() - half);
}

}  // namespace qvcal
