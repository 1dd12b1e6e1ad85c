// Fonts and colours of the window, in the names the layout uses.
#pragma once

#include <QColor>
#include <QFont>

namespace qvcal {

// "Tahoma" where the machine has it, otherwise the closest sans-serif face it has
// (DejaVu Sans on Debian). PixelHeight is the character height in pixels.
QFont UiFont(int PixelHeight, bool Bold = false);

inline const QColor clBtnFace(240, 240, 240);
inline const QColor clBtnShadow(160, 160, 160);
inline const QColor clWindow(255, 255, 255);
inline const QColor clGray(128, 128, 128);
inline const QColor clGreen(0, 128, 0);
inline const QColor clRed(255, 0, 0);
inline const QColor clMoneyGreen(192, 220, 192);

}  // namespace qvcal
