// Which keys a dialog takes. A key that was already down when a box or a file dialog opened
// must not answer it: the key's auto-repeat would otherwise accept the dialog the moment it
// appears, unseen (a save under the default name, an erase confirmed, an error box gone before
// it was read). Held that way, Return, Enter, Escape and Space are dropped while a dialog is
// open; the first press made in the dialog acts as before, and a held key stays held: a
// letter's or an arrow's repeat still edits a file name.
#pragma once

namespace qvcal {

enum class TDialogKey {
  Return,  // Return and the keypad's Enter: the default button
  Escape,  // the cancel button
  Space,   // the focused button
  Other,
};

// Repeated: the toolkit reports the key press or release as an auto-repeat.
bool DialogIgnoresKey(TDialogKey Key, bool Repeated);

}  // namespace qvcal
