// Texts cross the Win32 border as UTF-16; everything else in the program holds UTF-8.
#pragma once

#include <string>

#include "base/wide_text.h"

namespace qvcal::win32 {

using ::qvcal::Narrow;
using ::qvcal::Widen;
// The text of a window or control.
std::string WindowText(void* Wnd);

}  // namespace qvcal::win32
