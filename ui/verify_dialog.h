// The verification dialog on Qt: draws form/verify_dialog.h's model and forwards the
// operator's input to it; nothing else.
#pragma once

#include <QDialog>

#include "form/verify_dialog.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace qvcal {

class TVerifyDialogQt : public QDialog {
  Q_OBJECT

 public:
  TVerifyDialogQt(TMainForm& Form, QWidget* Parent);

  TVerifyDialog Model;

  QRadioButton* AsFound = nullptr;
  QRadioButton* AsLeft = nullptr;
  QLineEdit* Cycles = nullptr;
  QLineEdit* Tolerance = nullptr;
  QLineEdit* Command = nullptr;
  QLineEdit* Meter = nullptr;
  QLabel* Prompt = nullptr;
  QListWidget* Points = nullptr;
  QLabel* Verdict = nullptr;
  QPushButton* Start = nullptr;
  QPushButton* Confirm = nullptr;
  QPushButton* Stop = nullptr;
  QPushButton* Close = nullptr;

 private:
  void Refresh();
};

}  // namespace qvcal
