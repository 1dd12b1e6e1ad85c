/*
 * Only auto-repeated Return, Escape and Space are dropped; first presses pass.
 */
#include "form/held_key.h"

namespace qvcal {

bool DialogIgnoresKey(TDialogKey Key, bool Repeated) {
  return Repeated && Key != TDialogKey::Other;
}

}  // namespace qvcal
