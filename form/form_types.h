// Small value types shared by the form core and its views: rectangles in client pixels and
// the colours the window paints with.
#pragma once

#include <cstdint>

namespace qvcal {

// A rectangle that holds its left and top edges and excludes its right and bottom edges.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;

  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Contains(int X, int Y) const { return X >= Left && X < Right && Y >= Top && Y < Bottom; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

struct TRgb {
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 0;
  friend bool operator==(const TRgb&, const TRgb&) = default;
};

// The window's colours by the names the layout uses (the classic scheme's values).
inline constexpr TRgb clBtnFace{240, 240, 240};
inline constexpr TRgb clBtnShadow{160, 160, 160};
inline constexpr TRgb clWindow{255, 255, 255};
inline constexpr TRgb clGray{128, 128, 128};
inline constexpr TRgb clBlack{0, 0, 0};
inline constexpr TRgb clGreen{0, 128, 0};
inline constexpr TRgb clRed{255, 0, 0};
inline constexpr TRgb clMoneyGreen{192, 220, 192};

}  // namespace qvcal
