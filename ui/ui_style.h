// Fonts and colours of the window, in the names the layout uses.
#pragma once

#include <QColor>
#include <QFont>

#include "form/form_types.h"

namespace qvcal {

// "Tahoma" where the machine has it, otherwise the closest sans-serif face it has
// (DejaVu Sans on Debian). PixelHeight is the character height in pixels.
QFont UiFont(int PixelHeight, bool Bold = false);

inline QColor QtColour(const TRgb& Colour) {
  return QColor(Colour.Red, Colour.Green, Colour.Blue);
}

inline const QColor clBtnFace = QtColour(palette::clBtnFace);
inline const QColor clBtnShadow = QtColour(palette::clBtnShadow);
inline const QColor clWindow = QtColour(palette::clWindow);
inline const QColor clGray = QtColour(palette::clGray);
inline const QColor clGreen = QtColour(palette::clGreen);
inline const QColor clRed = QtColour(palette::clRed);
inline const QColor clMoneyGreen = QtColour(palette::clMoneyGreen);

}  // namespace qvcal
