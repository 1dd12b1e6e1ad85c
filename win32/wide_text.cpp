#include "win32/wide_text.h"

#include "win32/windows_api.h"

namespace qvcal::win32 {

std::wstring Widen(const std::string& Utf8) {
  if (Utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& Utf16) {
  if (Utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, Utf16.data(), static_cast<int>(Utf16.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Utf16.data(), static_cast<int>(Utf16.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::string WindowText(void* Wnd) {
  const HWND wnd = static_cast<HWND>(Wnd);
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(wnd)) + 1, L'\0');
  const int n = GetWindowTextW(wnd, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(n > 0 ? n : 0));
  return Narrow(text);
}

}  // namespace qvcal::win32
