/*
 * Keeps the window's design as one constant table of controls, indexed by TControl's value, and
 * derives from it what a view needs beyond the fixed places: the status panels' edges widened for
 * measured texts, and the factor that shrinks the whole window into a work area. ControlDesign is
 * a bare index into the table, so the table must list the controls in TControl's order, which a
 * compile-time check enforces.
 */
#include "form/form_layout.h"

namespace qvcal {

namespace {

// Width and height become right and bottom edges: D(StaticText1, 9, 5, 80, 25, ...) gives the
// rectangle 9, 5, 89, 30.
constexpr TControlDesign D(TControl Control, int Left, int Top, int Width, int Height,
                           const char* Caption, int FontHeight = kDefaultFontHeight,
                           bool Bold = false) {
  return TControlDesign{Control, TRect{Left, Top, Left + Width, Top + Height}, Caption, FontHeight,
                        Bold};
}

constexpr std::array<TControlDesign, kControlCount> kDesign{{
    D(TControl::StaticText1, 9, 5, 80, 25, "Силозадающая установка", 10),
    D(TControl::StaticText2, 93, 5, 72, 25, "Выходной ток", 10),
    D(TControl::PointTable, 10, 30, 184, 550, ""),
    D(TControl::StatusBar, 0, 589, 432, 19, ""),
    D(TControl::Panel3, 203, 24, 221, 537, ""),
    D(TControl::Panel1, 9, 5, 200, 65, ""),
    D(TControl::Label1, 24, 11, 78, 13, "Макс. нагрузка"),
    D(TControl::Label2, 24, 36, 68, 13, "Кол-во точек"),
    D(TControl::StressEdit, 122, 8, 56, 21, "20.00"),
    D(TControl::CountEdit, 122, 35, 41, 21, "5"),
    D(TControl::CountControl, 163, 35, 15, 21, ""),
    D(TControl::ConBtn, 129, 96, 81, 21, "Связь", 11, true),
    D(TControl::SetPortBox, 16, 99, 107, 17, "Указать порт", 10),
    D(TControl::SetPortEdt, 16, 96, 107, 21, ""),
    D(TControl::Panel2, 9, 131, 200, 57, ""),
    D(TControl::Label3, 24, 8, 127, 13, "Выходное значение (mA)"),
    D(TControl::InDataStatic, 24, 27, 153, 17, ""),
    D(TControl::RadioButton1, 54, 194, 113, 17, "Режим 4..20 (mA)"),
    D(TControl::Mode24, 54, 213, 113, 17, "Режим 0..24 (mA)"),
    D(TControl::Image1, 16, 196, 32, 32, ""),
    D(TControl::DownloadPanel, 9, 236, 200, 57, ""),
    D(TControl::Label4, 24, 8, 82, 13, "Запись таблицы"),
    D(TControl::ProgressBar, 24, 27, 153, 16, ""),
    D(TControl::Download, 9, 320, 176, 22, "Загрузить таблицу", 11, true),
    D(TControl::EraseTable, 9, 348, 176, 22, "Удалить таблицу"),
    D(TControl::SetNull, 9, 392, 176, 22, "Установить ноль"),
    D(TControl::ResetNull, 9, 420, 176, 22, "Сбросить ноль"),
    D(TControl::LoadBtn, 9, 464, 176, 22, "Загрузить из файла"),
    D(TControl::SaveBtn, 9, 492, 176, 22, "Сохранить в файл"),
}};

constexpr bool InOrder() {
  // An entry out of place fails the build; an entry left out leaves a zeroed one at the end, whose
  // Control is 0, which fails too.
  for (int i = 0; i < kControlCount; ++i) {
    if (static_cast<int>(kDesign[static_cast<size_t>(i)].Control) != i) return false;
  }
  return true;
}
static_assert(InOrder(), "the design lists the controls in TControl's order");

}  // namespace

const TControlDesign& ControlDesign(TControl Control) {
  return kDesign[static_cast<size_t>(Control)];
}

std::array<int, kStatusPanelCount> StatusPanelEdges(const std::array<int, kStatusPanelCount>& Text,
                                                    int Margin) {
  std::array<int, kStatusPanelCount> edges{};
  int right = 0;
  for (size_t i = 0; i < edges.size(); ++i) {
    // Edges accumulate: with no texts they are 160, 180, 235, 349; a 170-pixel text in panel 0
    // with Margin 10 widens it to 180, so every edge moves by 20: 180, 200, 255, 369.
    right +=
        Text[i] > 0 ? FittedWidth(kStatusPanelWidths[i], Text[i], Margin) : kStatusPanelWidths[i];
    edges[i] = right;
  }
  // The last panel reaches at least to its design edge; a text that needs more is let run to
  // the bar's edge, past which nothing can be shown.
  if (edges.back() > kClientWidth) edges.back() = kClientWidth;
  return edges;
}

double FitFactor(int Width, int Height, int AreaWidth, int AreaHeight) {
  if (Width <= 0 || Height <= 0 || AreaWidth <= 0 || AreaHeight <= 0) return 1.0;
  double factor = 1.0;
  // Width decides first and height is checked at that scale: 1000 by 500 in 800 by 600 gives 0.8,
  // as 400 high fits, while 864 by 1216 in 1280 by 1000 gives 1000/1216, about 0.82.
  if (Width > AreaWidth) factor = static_cast<double>(AreaWidth) / Width;
  if (Height * factor > AreaHeight) factor = static_cast<double>(AreaHeight) / Height;
  return factor;
}

}  // namespace qvcal
