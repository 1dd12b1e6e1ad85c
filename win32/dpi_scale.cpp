#include "win32/dpi_scale.h"

namespace qvcal::win32 {

TDpiScale TDpiScale::ForWindow(HWND Wnd) {
  // GetDpiForWindow exists from Windows 10 1607 on; the manifest makes it answer per monitor.
  using TGetDpiForWindow = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<TGetDpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow && Wnd) {
    const UINT dpi = getDpiForWindow(Wnd);
    if (dpi > 0) return TDpiScale(static_cast<int>(dpi));
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return TDpiScale(dpi);
}

}  // namespace qvcal::win32
