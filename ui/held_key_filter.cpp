/*
 * Drops a key event while a modal widget is open when DialogIgnoresKey, given the key's dialog
 * meaning and its auto-repeat flag, says so. Returning true stops Qt from delivering the event;
 * every other event goes on to QObject's own filter.
 */
#include "ui/held_key_filter.h"

#include <QApplication>
#include <QKeyEvent>

#include "form/held_key.h"

namespace qvcal {

namespace {

// Both Return keys answer alike; any key not listed here maps to Other.
TDialogKey DialogKey(int Key) {
  switch (Key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return TDialogKey::Return;
    case Qt::Key_Escape:
      return TDialogKey::Escape;
    case Qt::Key_Space:
      return TDialogKey::Space;
    default:
      return TDialogKey::Other;
  }
}

}  // namespace

bool THeldKeyFilter::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: {
      const auto* key = static_cast<const QKeyEvent*>(Event);
      if (QApplication::activeModalWidget() &&
          DialogIgnoresKey(DialogKey(key->key()), key->isAutoRepeat())) {
        return true;
      }
      break;
    }
    default:
      break;
  }
  return QObject::eventFilter(Watched, Event);
}

}  // namespace qvcal
