// An up-down control: two arrow buttons that step an integer position between a minimum and
// a maximum and write it into an associated edit.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace qvcal {

class TUpDown : public QWidget {
  Q_OBJECT

 public:
  TUpDown(QWidget* Parent, int Lowest, int Highest, int Position);

  int Position() const { return Pos; }
  // Sets the position (limited to Min..Max) and the associated edit's text; emits nothing.
  void SetPosition(int Value);
  void Associate(QLineEdit* Edit);

  QToolButton* UpButton() const { return Up; }
  QToolButton* DownButton() const { return Down; }

 signals:
  // The operator moved the position.
  void Clicked();

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void Step(int Delta);

  QToolButton* Up;
  QToolButton* Down;
  QLineEdit* Buddy = nullptr;
  int Min;
  int Max;
  int Pos;
};

}  // namespace qvcal
