// Texts cross the Win32 border as UTF-16; everything else in the program holds UTF-8.
#pragma once

#include <string>

namespace qvcal::win32 {

std::wstring Widen(const std::string& Utf8);
std::string Narrow(const std::wstring& Utf16);
// The text of a window or control.
std::string WindowText(void* Wnd);

}  // namespace qvcal::win32
