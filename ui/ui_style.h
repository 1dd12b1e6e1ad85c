// Fonts and colours of the window, in the names the layout uses.
#pragma once

#include <QColor>
#include <QFont>

#include "form/form_types.h"

namespace qvcal {

// "Tahoma" where the machine has it, otherwise the closest sans-serif face it has
// (DejaVu Sans on Debian). PixelHeight is the character height in pixels.
QFont UiFont(int PixelHeight, bool Bold = false);

// The form core's colours (clBtnFace, clGreen, ...) for Qt.
inline QColor QtColour(const TRgb& Colour) {
  return QColor(Colour.Red, Colour.Green, Colour.Blue);
}

}  // namespace qvcal
