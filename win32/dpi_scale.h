// The form and its dialogs are laid out in pixels at 96 dpi; on screens of other densities
// every position, size and font height is multiplied by dpi / 96 (rounded), so that it stays
// sharp and keeps its proportions at 125 %, 150 % and 200 %. A window that would not fit its
// monitor's work area at the screen's density is drawn at a lower one (FittedDpi), and its
// dialogs take the window's scale, so that they match it.
#pragma once

#include "form/form_types.h"
#include "win32/windows_api.h"

namespace qvcal::win32 {

class TDpiScale {
 public:
  static constexpr int kDesignDpi = 96;
  explicit TDpiScale(int Dpi = kDesignDpi) : DpiValue(Dpi > 0 ? Dpi : kDesignDpi) {}

  int Dpi() const { return DpiValue; }
  // Design pixels to device pixels.
  int operator()(int Pixels) const { return MulDiv(Pixels, DpiValue, kDesignDpi); }
  RECT operator()(const TRect& R) const {
    return RECT{(*this)(R.Left), (*this)(R.Top), (*this)(R.Right), (*this)(R.Bottom)};
  }
  // Device pixels back to design pixels (mouse positions for the hit tests).
  int ToDesign(int Pixels) const { return Pixels * kDesignDpi / DpiValue; }

  // The density of the window's monitor (per-monitor aware process), else of the system.
  static TDpiScale ForWindow(HWND Wnd);
  // The work area of the monitor Wnd is on (the screen less the task bar).
  static RECT WorkArea(HWND Wnd);
  // The density, at most Dpi, at which a window of ClientWidth x ClientHeight design pixels
  // and the given styles fits the work area of Wnd's monitor. The frame's edges and caption do
  // not shrink with the density, so it steps down from the proportional guess until it fits.
  static int FittedDpi(HWND Wnd, int Dpi, int ClientWidth, int ClientHeight, DWORD Style,
                       DWORD ExStyle);
  // The window frame around a client area of the given design size at this density.
  RECT Frame(int ClientWidth, int ClientHeight, DWORD Style, DWORD ExStyle) const;

 private:
  int DpiValue;
};

}  // namespace qvcal::win32
