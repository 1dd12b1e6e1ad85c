// Keeps a held key from answering the window's boxes and file dialogs (form/held_key.h).
// Message boxes and the file dialogs run message loops of the system's own, out of the
// window's reach: a hook of the window's thread sees every message taken from the queue, in
// any loop, and turns a held key's repeat bound for a dialog into WM_NULL.
#pragma once

#include "win32/win_handle.h"

namespace qvcal::win32 {

// For the calling thread, until the hook is released.
THook InstallHeldKeyHook();

// A box or file dialog does not vanish at once: between the input that answers it and its
// window's end the system may take a while (Wine without a window manager waits up to 2 s
// for the display), with the box already gone from the screen and the owner enabled again.
// Input made meanwhile is the operator's next step, not input made during the operation.
// Needs both hooks installed on the calling thread; Time is a message's tick count.
THook InstallBoxCloseHook();
bool MadeWhileBoxClosed(DWORD Time);

}  // namespace qvcal::win32
