// The form's colours as GDI wants them.
#pragma once

#include "form/form_types.h"
#include "win32/windows_api.h"

namespace qvcal::win32 {

inline COLORREF Colour(TRgb C) {
  return RGB(C.Red, C.Green, C.Blue);
}

}  // namespace qvcal::win32
