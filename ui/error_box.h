// The operator's error box: modal, no owner window, title "Ошибка", the error icon and a
// single OK button. Runs on the window's thread.
#pragma once

#include <QString>

namespace qvcal {

void ShowErrorBox(const QString& Text);

}  // namespace qvcal
