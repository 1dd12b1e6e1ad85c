// Keeps a held key from answering the window's dialogs (form/held_key.h): while a modal box
// or file dialog is open, the auto-repeats of the keys that answer it are dropped before any
// widget sees them. Installed on the application by the window, for as long as the window
// lives.
#pragma once

#include <QObject>

namespace qvcal {

class THeldKeyFilter : public QObject {
 public:
  explicit THeldKeyFilter(QObject* Parent) : QObject(Parent) {}

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
};

}  // namespace qvcal
