// A PDF document made with libharu (Debian libhpdf): A4 pages, one embedded TrueType font in a
// regular and a bold face (subset, UTF-8 text, so Cyrillic prints), text, lines and circles in
// points from the page's lower left corner. Every page stays open for drawing until the
// document is saved, so that headers can carry the number of pages once it is known.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvcal::certificate {

// The font files embedded: DejaVu Sans (regular and bold) by default, see font_files.h.
struct TPdfFonts {
  std::string Regular;
  std::string Bold;
};

class TPdfDocument {
 public:
  static constexpr double kPageWidth = 595.276;  // A4, points
  static constexpr double kPageHeight = 841.89;

  // Throws std::runtime_error when libharu cannot start or a font file cannot be embedded.
  explicit TPdfDocument(const TPdfFonts& Fonts);
  ~TPdfDocument();
  TPdfDocument(const TPdfDocument&) = delete;
  TPdfDocument& operator=(const TPdfDocument&) = delete;

  void SetInfo(const std::string& Title, const std::string& Creator);

  // Appends a page; returns its index (0..).
  int AddPage();
  int PageCount() const { return static_cast<int>(Pages.size()); }

  // The width in points of Text (UTF-8) at Size.
  double TextWidth(const std::string& Text, double Size, bool Bold) const;
  // Text with its baseline at Y, starting at X.
  void Text(int Page, double X, double Y, const std::string& Text, double Size, bool Bold);
  void Line(int Page, double X1, double Y1, double X2, double Y2, double Width, double Gray = 0);
  // A polyline through the points (x0, y0, x1, y1, ...).
  void Polyline(int Page, const std::vector<double>& XY, double Width);
  void Circle(int Page, double X, double Y, double Radius, double Width);
  void FillRect(int Page, double X, double Y, double W, double H, double Gray);

  // The whole file. Throws std::runtime_error when libharu reported an error at any step.
  std::vector<uint8_t> Save();

 private:
  struct Impl;
  std::unique_ptr<Impl> P;
  std::vector<void*> Pages;  // HPDF_Page
  void Check(const char* What) const;
};

}  // namespace qvcal::certificate
