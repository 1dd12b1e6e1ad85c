// The transmitter dialog on Qt: draws form/transmitter_dialog.h's model and forwards the
// operator's input to it; nothing else.
#pragma once

#include <QDialog>

#include "form/transmitter_dialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qvcal {

class TTransmitterDialogQt : public QDialog {
  Q_OBJECT

 public:
  TTransmitterDialogQt(TTransmitterDialog& Model, QWidget* Parent);

  TTransmitterDialog& Model;

  QLineEdit* Serial = nullptr;
  QLineEdit* ModelName = nullptr;
  QLineEdit* Customer = nullptr;
  QLineEdit* Operator = nullptr;
  QLineEdit* Temperature = nullptr;
  QLineEdit* Humidity = nullptr;
  QLabel* Error = nullptr;
  QPushButton* Ok = nullptr;
  QPushButton* Cancel = nullptr;

 private:
  void OkClicked();
};

}  // namespace qvcal
