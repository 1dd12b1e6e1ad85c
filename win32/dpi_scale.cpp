/*
 * Derives a window's pixel density and fits a window of design size onto its monitor. ForWindow
 * asks the per-monitor API when user32 exports it, and otherwise uses the screen's logical
 * density. FittedDpi combines Frame and WorkArea to lower a density until the framed window fits.
 */
#include "win32/dpi_scale.h"

#include "form/form_layout.h"

namespace qvcal::win32 {

TDpiScale TDpiScale::ForWindow(HWND Wnd) {
  // GetDpiForWindow exists from Windows 10 1607 on; the manifest makes it answer per monitor.
  using TGetDpiForWindow = UINT(WINAPI*)(HWND);
  // Looked up once at run time, so the program still runs where user32 lacks the export; the
  // static then holds null.
  static const auto getDpiForWindow = reinterpret_cast<TGetDpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow && Wnd) {
    const UINT dpi = getDpiForWindow(Wnd);
    // A zero answer falls through to the screen's density below.
    if (dpi > 0) return TDpiScale(static_cast<int>(dpi));
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return TDpiScale(dpi);
}

RECT TDpiScale::WorkArea(HWND Wnd) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(Wnd, MONITOR_DEFAULTTONEAREST), &monitor);
  return monitor.rcWork;
}

RECT TDpiScale::Frame(int ClientWidth, int ClientHeight, DWORD Style, DWORD ExStyle) const {
  RECT frame{0, 0, (*this)(ClientWidth), (*this)(ClientHeight)};
  // The frame's edges and caption come at their system size rather than scaled from design pixels,
  // so the frame does not grow in proportion with the density.
  AdjustWindowRectEx(&frame, Style, FALSE, ExStyle);
  return frame;
}

int TDpiScale::FittedDpi(HWND Wnd, int Dpi, int ClientWidth, int ClientHeight, DWORD Style,
                         DWORD ExStyle) {
  const RECT area = WorkArea(Wnd);
  const int areaWidth = area.right - area.left;
  const int areaHeight = area.bottom - area.top;
  auto fits = [&](int Density) {
    const RECT frame = TDpiScale(Density).Frame(ClientWidth, ClientHeight, Style, ExStyle);
    return frame.right - frame.left <= areaWidth && frame.bottom - frame.top <= areaHeight;
  };
  const RECT frame = TDpiScale(Dpi).Frame(ClientWidth, ClientHeight, Style, ExStyle);
  const double factor =
      FitFactor(frame.right - frame.left, frame.bottom - frame.top, areaWidth, areaHeight);
  // A window that already fits keeps its density; the density is never raised.
  if (factor >= 1.0) return Dpi;
  constexpr int kSmallestDpi = 48;
  // The proportional guess comes first: Dpi 192 with a factor of 0.8 gives 153. The loop then
  // steps down one dpi at a time until the window fits or 48 is reached, and that floor is
  // returned even if the window still does not fit.
  int dpi = static_cast<int>(Dpi * factor);
  while (dpi > kSmallestDpi && !fits(dpi)) --dpi;
  return dpi;
}

}  // namespace qvcal::win32
