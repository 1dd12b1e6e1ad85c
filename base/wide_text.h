// Texts cross the Win32 border as UTF-16; everything else in the program holds UTF-8, so that a
// path, a port or a command of any name works whatever the user's code page. Windows only.
#pragma once

#include <string>

namespace qvcal {

std::wstring Widen(const std::string& Utf8);
std::string Narrow(const std::wstring& Utf16);

}  // namespace qvcal
