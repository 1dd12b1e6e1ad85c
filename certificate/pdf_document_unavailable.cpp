// The PDF document of a build without libharu: every certificate format but PDF still works,
// and asking for a PDF says why there is none.
#include <stdexcept>

#include "certificate/pdf_document.h"

namespace qvcal::certificate {

struct TPdfDocument::Impl {};

TPdfDocument::TPdfDocument(const TPdfFonts&) {
  throw std::runtime_error(
      "this build of the program has no PDF writer (libharu was not found "
      "when it was built)");
}

TPdfDocument::~TPdfDocument() = default;
void TPdfDocument::SetInfo(const std::string&, const std::string&) {}
int TPdfDocument::AddPage() {
  return 0;
}
double TPdfDocument::TextWidth(const std::string&, double, bool) const {
  return 0;
}
void TPdfDocument::Text(int, double, double, const std::string&, double, bool) {}
void TPdfDocument::Line(int, double, double, double, double, double, double) {}
void TPdfDocument::Polyline(int, const std::vector<double>&, double) {}
void TPdfDocument::Circle(int, double, double, double, double) {}
void TPdfDocument::FillRect(int, double, double, double, double, double) {}
std::vector<uint8_t> TPdfDocument::Save() {
  return {};
}
void TPdfDocument::Check(const char*) const {}

}  // namespace qvcal::certificate
