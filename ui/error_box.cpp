/*
 * Shows a modal critical box named ErrorBox, with one OK button, and returns once the operator
 * closes it.
 */
#include "ui/error_box.h"

#include <QMessageBox>

namespace qvcal {

void ShowErrorBox(const QString& Text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Ошибка"), Text, QMessageBox::Ok);
  box.setObjectName(QStringLiteral("ErrorBox"));
  box.exec();
}

}  // namespace qvcal
