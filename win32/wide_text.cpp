/*
 * Reads a window's UTF-16 text into a buffer one longer than its reported length and returns it as
 * UTF-8; a failed read gives an empty string.
 */
#include "win32/wide_text.h"

#include "win32/windows_api.h"

namespace qvcal::win32 {

std::string WindowText(void* Wnd) {
  const HWND wnd = static_cast<HWND>(Wnd);
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(wnd)) + 1, L'\0');
  const int n = GetWindowTextW(wnd, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(n > 0 ? n : 0));
  return Narrow(text);
}

}  // namespace qvcal::win32
