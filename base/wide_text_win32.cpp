/*
 * Converts between UTF-8 and UTF-16 in two calls each: the first, with no buffer, measures the
 * result's length, and the second fills a string of exactly that size. Empty input returns at
 * once, because a zero length makes the measuring call fail, and a failed measure also gives an
 * empty string.
 */
#include <windows.h>

#include "base/wide_text.h"

namespace qvcal {

std::wstring Widen(const std::string& Utf8) {
  if (Utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& Utf16) {
  if (Utf16.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, Utf16.data(), static_cast<int>(Utf16.size()),
                                    nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Utf16.data(), static_cast<int>(Utf16.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

}  // namespace qvcal
