// The journal dialog on Qt: draws form/journal_dialog.h's model and forwards the operator's
// input to it; nothing else.
#pragma once

#include <QDialog>

#include "form/journal_dialog.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace qvcal {

class TJournalDialogQt : public QDialog {
  Q_OBJECT

 public:
  TJournalDialogQt(TMainForm& Form, QWidget* Parent);

  TJournalDialog Model;

  QLabel* Heading = nullptr;
  QListWidget* Records = nullptr;
  QListWidget* History = nullptr;
  QLabel* StoreShown = nullptr;
  QLineEdit* Store = nullptr;
  QPushButton* StoreApply = nullptr;
  QLabel* Status = nullptr;
  QPushButton* Restore = nullptr;
  QPushButton* RestoreBefore = nullptr;
  QPushButton* Report = nullptr;
  QPushButton* Close = nullptr;

 private:
  void Refresh();
  bool Updating = false;  // the list is being refilled: its selection signals are not input
};

}  // namespace qvcal
