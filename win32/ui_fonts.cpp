/*
 * Makes each Tahoma font once per design height and weight, at the current density, and keeps it
 * until Rescale.
 */
#include "win32/ui_fonts.h"

namespace qvcal::win32 {

HFONT TUiFonts::Get(int DesignHeight, bool Bold) {
  const auto key = std::make_pair(DesignHeight, Bold);
  auto it = Fonts.find(key);
  if (it == Fonts.end()) {
    LOGFONTW lf{};
    // A negative height asks for the character height rather than the cell height.
    lf.lfHeight = -Scale(DesignHeight);
    lf.lfWeight = Bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;  // Cyrillic comes with the face
    lf.lfQuality = CLEARTYPE_QUALITY;
    lstrcpynW(lf.lfFaceName, L"Tahoma", LF_FACESIZE);
    it = Fonts.emplace(key, TFont(CreateFontIndirectW(&lf))).first;
  }
  return it->second.Get();
}

void TUiFonts::Rescale(TDpiScale NewScale) {
  Scale = NewScale;
  // Deletes every font handed out so far, so handles from earlier Get calls must not be used after
  // this.
  Fonts.clear();
}

}  // namespace qvcal::win32
