/*
 * Wraps a libharu document: the constructor starts the library for UTF-8 text and embeds the
 * regular and bold faces, AddPage hands out page indices that the drawing calls use, and Save
 * returns the file as bytes. libharu reports failures through a callback that keeps the first one
 * in Impl, and Check turns it into std::runtime_error after steps that can fail.
 */
#include "certificate/pdf_document.h"

#include <hpdf.h>

#include <cstdio>
#include <stdexcept>

namespace qvcal::certificate {

namespace {

// The first error libharu reported: it calls back rather than returning errors everywhere.
struct TPdfError {
  HPDF_STATUS Error = HPDF_OK;
  HPDF_STATUS Detail = 0;
};

// Only the first error is kept; later reports leave it unchanged, so Check names the first
// failure.
void OnError(HPDF_STATUS Error, HPDF_STATUS Detail, void* User) {
  auto* first = static_cast<TPdfError*>(User);
  if (first->Error == HPDF_OK) {
    first->Error = Error;
    first->Detail = Detail;
  }
}

// Pages.at throws std::out_of_range for an index that no AddPage returned.
HPDF_Page PageOf(const std::vector<void*>& Pages, int Index) {
  return static_cast<HPDF_Page>(Pages.at(static_cast<size_t>(Index)));
}

}  // namespace

// Owns the libharu document, freed when Impl goes; First is the record the error callback writes
// into.
struct TPdfDocument::Impl {
  HPDF_Doc Doc = nullptr;
  HPDF_Font Regular = nullptr;
  HPDF_Font Bold = nullptr;
  TPdfError First;
  ~Impl() {
    if (Doc) HPDF_Free(Doc);
  }
};

// P is made in the initialiser, so &P->First points into the heap before libharu gets it and stays
// put for the document's life.
TPdfDocument::TPdfDocument(const TPdfFonts& Fonts) : P(std::make_unique<Impl>()) {
  P->Doc = HPDF_New(OnError, &P->First);
  if (!P->Doc) throw std::runtime_error("the PDF library could not start");
  // UTF encodings are enabled first, since the UTF-8 encoder and fonts fetched with it depend on
  // them.
  HPDF_SetCompressionMode(P->Doc, HPDF_COMP_ALL);
  HPDF_UseUTFEncodings(P->Doc);
  HPDF_SetCurrentEncoder(P->Doc, "UTF-8");
  const auto load = [this](const std::string& Path) -> HPDF_Font {
    // HPDF_TRUE embeds the font; failure can show as a null name or only through the callback,
    // hence both checks.
    const char* name = HPDF_LoadTTFontFromFile(P->Doc, Path.c_str(), HPDF_TRUE);
    HPDF_Font font = name ? HPDF_GetFont(P->Doc, name, "UTF-8") : nullptr;
    if (!font || P->First.Error != HPDF_OK) {
      throw std::runtime_error("the font " + Path + " cannot be embedded");
    }
    return font;
  };
  P->Regular = load(Fonts.Regular);
  P->Bold = load(Fonts.Bold);
}

TPdfDocument::~TPdfDocument() = default;

// The error prints in hex and the detail in decimal: Error 16 with Detail 3 reads "0x0010/3".
void TPdfDocument::Check(const char* What) const {
  const TPdfError* first = &P->First;
  if (first->Error == HPDF_OK) return;
  char code[32];
  std::snprintf(code, sizeof code, "0x%04X/%u", static_cast<unsigned>(first->Error),
                static_cast<unsigned>(first->Detail));
  throw std::runtime_error(std::string("the PDF could not be made (") + What + ", error " + code +
                           ")");
}

void TPdfDocument::SetInfo(const std::string& Title, const std::string& Creator) {
  HPDF_SetInfoAttr(P->Doc, HPDF_INFO_TITLE, Title.c_str());
  HPDF_SetInfoAttr(P->Doc, HPDF_INFO_CREATOR, Creator.c_str());
  // The title is UTF-8 text like the pages.
  Check("document information");
}

// Check runs before the page is used, so a failure recorded by HPDF_AddPage throws before the
// handle is sized or stored.
int TPdfDocument::AddPage() {
  HPDF_Page page = HPDF_AddPage(P->Doc);
  Check("new page");
  HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(kPageWidth));
  HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(kPageHeight));
  Pages.push_back(page);
  return PageCount() - 1;
}

// libharu gives widths in thousandths of the font size, so a width of 500 at Size 10 is 5 points.
double TPdfDocument::TextWidth(const std::string& Text, double Size, bool Bold) const {
  if (Text.empty()) return 0;
  const HPDF_TextWidth w = HPDF_Font_TextWidth(Bold ? P->Bold : P->Regular,
                                               reinterpret_cast<const HPDF_BYTE*>(Text.data()),
                                               static_cast<HPDF_UINT>(Text.size()));
  return w.width * Size / 1000.0;
}

void TPdfDocument::Text(int Page, double X, double Y, const std::string& Text, double Size,
                        bool Bold) {
  if (Text.empty()) return;
  HPDF_Page page = PageOf(Pages, Page);
  HPDF_Page_BeginText(page);
  HPDF_Page_SetFontAndSize(page, Bold ? P->Bold : P->Regular, static_cast<HPDF_REAL>(Size));
  HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(X), static_cast<HPDF_REAL>(Y), Text.c_str());
  HPDF_Page_EndText(page);
}

void TPdfDocument::Line(int Page, double X1, double Y1, double X2, double Y2, double Width,
                        double Gray) {
  HPDF_Page page = PageOf(Pages, Page);
  // Stroke gray goes back to black afterwards, since Polyline and Circle set no gray and would
  // inherit this one.
  HPDF_Page_SetGrayStroke(page, static_cast<HPDF_REAL>(Gray));
  HPDF_Page_SetLineWidth(page, static_cast<HPDF_REAL>(Width));
  HPDF_Page_MoveTo(page, static_cast<HPDF_REAL>(X1), static_cast<HPDF_REAL>(Y1));
  HPDF_Page_LineTo(page, static_cast<HPDF_REAL>(X2), static_cast<HPDF_REAL>(Y2));
  HPDF_Page_Stroke(page);
  HPDF_Page_SetGrayStroke(page, 0);
}

void TPdfDocument::Polyline(int Page, const std::vector<double>& XY, double Width) {
  // Needs at least two points; a trailing odd coordinate is left out by the loop bound.
  if (XY.size() < 4) return;
  HPDF_Page page = PageOf(Pages, Page);
  HPDF_Page_SetLineWidth(page, static_cast<HPDF_REAL>(Width));
  HPDF_Page_MoveTo(page, static_cast<HPDF_REAL>(XY[0]), static_cast<HPDF_REAL>(XY[1]));
  for (size_t i = 2; i + 1 < XY.size(); i += 2) {
    HPDF_Page_LineTo(page, static_cast<HPDF_REAL>(XY[i]), static_cast<HPDF_REAL>(XY[i + 1]));
  }
  HPDF_Page_Stroke(page);
}

void TPdfDocument::Circle(int Page, double X, double Y, double Radius, double Width) {
  HPDF_Page page = PageOf(Pages, Page);
  HPDF_Page_SetLineWidth(page, static_cast<HPDF_REAL>(Width));
  HPDF_Page_Circle(page, static_cast<HPDF_REAL>(X), static_cast<HPDF_REAL>(Y),
                   static_cast<HPDF_REAL>(Radius));
  HPDF_Page_Stroke(page);
}

void TPdfDocument::FillRect(int Page, double X, double Y, double W, double H, double Gray) {
  HPDF_Page page = PageOf(Pages, Page);
  // Fill gray goes back to black afterwards, since text is filled and would otherwise print in
  // this gray.
  HPDF_Page_SetGrayFill(page, static_cast<HPDF_REAL>(Gray));
  HPDF_Page_Rectangle(page, static_cast<HPDF_REAL>(X), static_cast<HPDF_REAL>(Y),
                      static_cast<HPDF_REAL>(W), static_cast<HPDF_REAL>(H));
  HPDF_Page_Fill(page);
  HPDF_Page_SetGrayFill(page, 0);
}

std::vector<uint8_t> TPdfDocument::Save() {
  Check("drawing");
  if (HPDF_SaveToStream(P->Doc) != HPDF_OK) Check("writing");
  std::vector<uint8_t> bytes(HPDF_GetStreamSize(P->Doc));
  HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
  // The read sets size to the bytes actually copied and the buffer is trimmed to it; an empty
  // stream skips the read.
  if (size > 0) HPDF_ReadFromStream(P->Doc, bytes.data(), &size);
  Check("writing");
  bytes.resize(size);
  return bytes;
}

}  // namespace qvcal::certificate
