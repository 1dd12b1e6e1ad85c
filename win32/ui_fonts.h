// The window's fonts: Tahoma at the design pixel heights of the form (-11 the default, -10 the
// headings and the port box, 7 and 8 points in the point table), scaled to the screen density.
#pragma once

#include <map>
#include <utility>

#include "win32/dpi_scale.h"
#include "win32/win_handle.h"
#include "win32/windows_api.h"

namespace qvcal::win32 {

class TUiFonts {
 public:
  explicit TUiFonts(TDpiScale DpiScale = TDpiScale()) : Scale(DpiScale) {}
  // DesignHeight: the character height in pixels at 96 dpi (as a positive number).
  HFONT Get(int DesignHeight, bool Bold = false);
  // Points at 96 dpi: 7 points are 9 pixels, 8 points 11.
  static int PointsToPixels(int Points) { return MulDiv(Points, TDpiScale::kDesignDpi, 72); }
  // A new density: every font is made again at its next use.
  void Rescale(TDpiScale NewScale);

 private:
  TDpiScale Scale;
  std::map<std::pair<int, bool>, TFont> Fonts;
};

}  // namespace qvcal::win32
