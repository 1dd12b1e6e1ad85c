// Answers the modal message boxes that a test provokes: every box that becomes the active
// modal widget is recorded (title, text, icon, buttons, owner) and closed with OK, so a test
// that shows a box it did not expect fails on the record instead of hanging. Yes/no questions
// are recorded apart (Questions) and answered with AnswerYes.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

namespace qvcal::test {

struct TBoxRecord {
  QString Title;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  int ButtonCount = 0;
  bool HasOk = false;
  bool HasOwner = false;
};

class TModalWatcher {
 public:
  TModalWatcher() {
    Timer.setInterval(10);
    QObject::connect(&Timer, &QTimer::timeout, [this] { Poll(); });
    Timer.start();
  }

  QList<TBoxRecord> Boxes;
  QList<TBoxRecord> Questions;
  bool AnswerYes = true;

  QStringList Texts() const {
    QStringList texts;
    for (const TBoxRecord& box : Boxes) texts << box.Text;
    return texts;
  }
  void Clear() {
    Boxes.clear();
    Questions.clear();
  }

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("qvcalAnswered").toBool()) return;
    box->setProperty("qvcalAnswered", true);
    TBoxRecord rec;
    rec.Title = box->windowTitle();
    rec.Text = box->text();
    rec.Icon = box->icon();
    rec.ButtonCount = static_cast<int>(box->buttons().size());
    rec.HasOk = box->button(QMessageBox::Ok) != nullptr;
    rec.HasOwner = box->parentWidget() != nullptr;
    if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
      Questions << rec;
      if (AnswerYes) {
        yes->click();
      } else if (QAbstractButton* no = box->button(QMessageBox::No)) {
        no->click();
      }
      return;
    }
    Boxes << rec;
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
      ok->click();
    } else {
      box->reject();
    }
  }

  QTimer Timer;
};

}  // namespace qvcal::test
