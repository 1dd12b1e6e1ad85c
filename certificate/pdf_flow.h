// Text flowing down the pages of a TPdfDocument: headings, wrapped paragraphs and tables whose
// rows continue on the next page under their header repeated. Text wraps at spaces; a word
// longer than its line (a serial number pasted without spaces, say) is broken between its
// characters, so nothing runs past the page's edge.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "certificate/certificate_blocks.h"
#include "certificate/pdf_document.h"

namespace qvcal::certificate {

// Text cut into lines no wider than Width at Size.
std::vector<std::string> WrapText(const TPdfDocument& Doc, const std::string& Text, double Width,
                                  double Size, bool Bold);

class TPdfFlow {
 public:
  // The text area of every page: from TopY down to BottomY, LeftX to RightX (points).
  TPdfFlow(TPdfDocument& Document, double TopY, double BottomY, double LeftX, double RightX);

  void Title(const std::string& Text);
  void Heading(const std::string& Text);
  void Paragraph(const std::string& Text, double Size = 9, bool Bold = false);
  // Label and value in two columns, the value wrapped.
  void KeyValues(const std::vector<std::pair<std::string, std::string>>& Pairs);
  // A grid: a header row in bold, then the rows; a row that does not fit goes to the next page
  // under the header again.
  void Table(const std::vector<TColumn>& Columns, const std::vector<std::vector<std::string>>& Rows,
             double Size = 8);
  // A drawing of Height across the text width; Draw gets the page and the box (x, y, w, h).
  void Figure(double Height, const std::function<void(int, double, double, double, double)>& Draw);
  void Space(double Points);

  int Page() const { return CurrentPage; }

 private:
  TPdfDocument& Doc;
  double Top, Bottom, Left, Right;
  int CurrentPage = -1;
  double Y = 0;
  void NewPage();
  // A new page when fewer than Height points are left on this one.
  void Ensure(double Height);
  void Lines(const std::vector<std::string>& Lines, double X, double Size, bool Bold);
};

}  // namespace qvcal::certificate
