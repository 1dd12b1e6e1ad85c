// Keeps a held key from answering the window's boxes and file dialogs (form/held_key.h).
// Message boxes and the file dialogs run message loops of the system's own, out of the
// window's reach: a hook of the window's thread sees every message taken from the queue, in
// any loop, and turns a held key's repeat bound for a dialog into WM_NULL.
#pragma once

#include "win32/win_handle.h"

namespace qvcal::win32 {

// For the calling thread, until the hook is released.
THook InstallHeldKeyHook();

}  // namespace qvcal::win32
