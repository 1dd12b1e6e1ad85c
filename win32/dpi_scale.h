// The form is laid out in pixels at 96 dpi; on screens of other densities every position,
// size and font height is multiplied by dpi / 96 (rounded), so that it stays sharp and keeps
// its proportions at 125 %, 150 % and 200 %.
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

 private:
  int DpiValue;
};

}  // namespace qvcal::win32
