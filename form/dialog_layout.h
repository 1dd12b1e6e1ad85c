// A dialog's places (design pixels at 96 dpi) widened to the texts they show: a control whose
// caption, measured in the font it is drawn with, needs more room than its design width
// widens, and what stands to its right in the same row moves right by as much; controls that
// start at the same left edge stay aligned (a column moves as one). Controls that reach the
// design's right margin stretch with the dialog. Toolkit-free: the views measure, this places.
#pragma once

#include <vector>

#include "form/form_types.h"

namespace qvcal {

// The lab dialogs' font height in pixels at 96 dpi (the window's face, kFontFace).
inline constexpr int kDialogFontHeight = 12;

struct TDialogPlaces {
  std::vector<TRect> Places;  // in the order given
  int Width = 0;              // the client width that holds them
  int Height = 0;
};

// Places: the design; Needed: the width each control needs for its text (0: none measured);
// Width, Height: the design client size, whose right margin the stretched controls keep.
TDialogPlaces WidenToTexts(const std::vector<TRect>& Places, const std::vector<int>& Needed,
                           int Width, int Height);

}  // namespace qvcal
