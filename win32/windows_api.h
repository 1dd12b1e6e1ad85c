// <windows.h> for this folder. The core's message seam names its constants and its send as
// Win32 does (WM_USER, SendMessage), so its header comes first; the macro SendMessage is then
// dropped, since this folder calls the Unicode functions by their own names (SendMessageW).
#pragma once

// clang-format off
#include "base/window_sink.h"
#include <windows.h>
#include <commctrl.h>
// clang-format on

#undef SendMessage
