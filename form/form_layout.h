// The window's design, given once for every view: the client area, each control's place within
// its parent (pixels at 96 dpi), its caption and its font, and the status bar's panels. A view
// places its native controls from here and scales them to its screen; it types no position and
// no caption of its own.
#pragma once

#include <array>

#include "form/form_types.h"
#include "form/main_form_view.h"

namespace qvcal {

inline constexpr int kClientWidth = 432;
inline constexpr int kClientHeight = 608;
// The face every text of the window is written in.
inline constexpr const char* kFontFace = "Tahoma";
// The window's own font height in pixels at 96 dpi (8 points).
inline constexpr int kDefaultFontHeight = 11;

struct TControlDesign {
  TControl Control;
  TRect Place;          // within the parent's client area
  const char* Caption;  // UTF-8; "" for none
  int FontHeight;       // pixels at 96 dpi
  bool Bold;
};

// Every control of TControl, in its order.
const TControlDesign& ControlDesign(TControl Control);

// The buttons that open the lab dialogs (the transmitter, verification, journal): they sit in
// the free strip below the right-hand panel (Panel3 ends at 561, the status bar starts at 589),
// so that no control of the window's first design moves.
struct TLabButton {
  const char* Name;              // the control's name
  const char* Caption;           // what it says
  int Left, Top, Width, Height;  // in the window's client area, at 96 dpi
};

inline constexpr TLabButton kTransmitterButton{"TransmitterBtn", "Датчик...", 210, 564, 68, 22};
inline constexpr TLabButton kVerifyButton{"VerifyBtn", "Поверка...", 282, 564, 68, 22};
inline constexpr TLabButton kJournalButton{"JournalBtn", "Журнал...", 354, 564, 68, 22};

// The status bar's panels: 0 the port and search state, 1 the lamp, 2 the device, 3 the table.
inline constexpr int kStatusPanelCount = 4;
inline constexpr std::array<int, kStatusPanelCount> kStatusPanelWidths{160, 20, 55, 114};

// A text never clipped: the width a label or a status panel of design width Width takes for a
// text whose measured width (in the same pixels, with the font actually used) is TextWidth;
// Margin: what the control's frame and padding take of its width.
inline int FittedWidth(int Width, int TextWidth, int Margin) {
  return TextWidth + Margin > Width ? TextWidth + Margin : Width;
}

// The status panels' right edges (design pixels) for texts of the measured widths (0: none): a
// panel widens for a text longer than its design width and the panels after it move right,
// into the bar's free space (the design leaves 83 pixels of it); no edge passes the bar's.
std::array<int, kStatusPanelCount> StatusPanelEdges(const std::array<int, kStatusPanelCount>& Text,
                                                    int Margin);

// The factor (at most 1) by which a window of the given size in device pixels shrinks, keeping
// its proportions, to fit a work area of the given size.
double FitFactor(int Width, int Height, int AreaWidth, int AreaHeight);

}  // namespace qvcal
