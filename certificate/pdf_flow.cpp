/*
 * Lays text, tables and figures top to bottom inside a fixed text area, turning to a new page of
 * the document when the next piece would cross the bottom. Y is the shared cursor: each call draws
 * just below it and lowers it, and NewPage resets it to Top. WrapText cuts strings into lines by
 * measuring them with the document's fonts.
 */
#include "certificate/pdf_flow.h"

#include <algorithm>

namespace qvcal::certificate {

namespace {

constexpr double kLeading = 1.25;  // line height over font size
constexpr double kCellPad = 2.5;

// The length of the UTF-8 character that starts at Text[At] (1 for a stray byte).
size_t CharLength(const std::string& Text, size_t At) {
  const auto c = static_cast<unsigned char>(Text[At]);
  // Lead bytes 0xC0 and up start 2-, 3- or 4-byte sequences; any other byte counts as 1, and the
  // length is cut to the bytes left so a truncated sequence never reads past the end.
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return std::min(n, Text.size() - At);
}

// Splits a word too wide for a line between characters; the last piece is returned in Rest.
void BreakWord(const TPdfDocument& Doc, const std::string& Word, double Width, double Size,
               bool Bold, std::vector<std::string>& Out, std::string& Rest) {
  std::string piece;
  for (size_t i = 0; i < Word.size();) {
    const size_t n = CharLength(Word, i);
    const std::string next = piece + Word.substr(i, n);
    // A piece always keeps its first character, even one wider than Width, so each step advances.
    // With room for 3 characters "ABCDEFG" gives "ABC", "DEF" and Rest "G".
    if (!piece.empty() && Doc.TextWidth(next, Size, Bold) > Width) {
      Out.push_back(piece);
      piece = Word.substr(i, n);
    } else {
      piece = next;
    }
    i += n;
  }
  Rest = piece;
}

}  // namespace

std::vector<std::string> WrapText(const TPdfDocument& Doc, const std::string& Text, double Width,
                                  double Size, bool Bold) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The loop runs once past the last newline, so each paragraph yields at least one line: "" gives
  // one empty line and "ab\n" gives "ab" and "".
  while (start <= Text.size()) {
    size_t end = Text.find('\n', start);
    if (end == std::string::npos) end = Text.size();
    const std::string para = Text.substr(start, end - start);
    std::string line;
    size_t at = 0;
    while (at < para.size()) {
      size_t space = para.find(' ', at);
      if (space == std::string::npos) space = para.size();
      const std::string word = para.substr(at, space - at);
      at = space + 1;
      // Runs of spaces give empty words, which are skipped, so several spaces collapse into one.
      if (word.empty()) continue;
      const std::string joined = line.empty() ? word : line + " " + word;
      if (Doc.TextWidth(joined, Size, Bold) <= Width) {
        line = joined;
        continue;
      }
      if (!line.empty()) lines.push_back(line);
      line.clear();
      // A word too wide alone is broken, and its last piece stays in line so later words can join
      // it.
      if (Doc.TextWidth(word, Size, Bold) <= Width) {
        line = word;
      } else {
        BreakWord(Doc, word, Width, Size, Bold, lines, line);
      }
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

TPdfFlow::TPdfFlow(TPdfDocument& Document, double TopY, double BottomY, double LeftX, double RightX)
    : Doc(Document), Top(TopY), Bottom(BottomY), Left(LeftX), Right(RightX) {
  NewPage();
}

void TPdfFlow::NewPage() {
  CurrentPage = Doc.AddPage();
  Y = Top;
}

void TPdfFlow::Ensure(double Height) {
  // Turning a page already at its top gains nothing, so a block taller than the whole area is
  // drawn from the top instead of producing blank pages.
  if (Y - Height < Bottom && Y < Top) NewPage();
}

void TPdfFlow::Lines(const std::vector<std::string>& Text, double X, double Size, bool Bold) {
  for (const std::string& line : Text) {
    Ensure(Size * kLeading);
    Y -= Size * kLeading;
    // The baseline sits a quarter of the size above the line box's bottom: at Size 9 the box is
    // 11.25 points and the baseline 2.25 above its foot.
    Doc.Text(CurrentPage, X, Y + Size * 0.25, line, Size, Bold);
  }
}

void TPdfFlow::Space(double Points) {
  Y -= Points;
  if (Y < Bottom) NewPage();
}

void TPdfFlow::Title(const std::string& Text) {
  Lines(WrapText(Doc, Text, Right - Left, 16, true), Left, 16, true);
  Space(4);
}

void TPdfFlow::Heading(const std::string& Text) {
  // A heading is never left alone at the foot of a page.
  Ensure(11 * kLeading + 40);
  Space(6);
  Lines(WrapText(Doc, Text, Right - Left, 11, true), Left, 11, true);
  Doc.Line(CurrentPage, Left, Y, Right, Y, 0.5, 0.5);
  Space(3);
}

void TPdfFlow::Paragraph(const std::string& Text, double Size, bool Bold) {
  Lines(WrapText(Doc, Text, Right - Left, Size, Bold), Left, Size, Bold);
  Space(2);
}

void TPdfFlow::KeyValues(const std::vector<std::pair<std::string, std::string>>& Pairs) {
  constexpr double kSize = 9;
  // Labels take 30 percent of the width and wrap 6 points short of it, leaving a gap before the
  // values.
  const double labelWidth = (Right - Left) * 0.3;
  for (const auto& [label, value] : Pairs) {
    const auto labels = WrapText(Doc, label, labelWidth - 6, kSize, false);
    const auto values = WrapText(Doc, value, Right - Left - labelWidth, kSize, false);
    const size_t n = std::max(labels.size(), values.size());
    // Short entries stay whole; a long value may run on over the page break.
    if (n <= 4) Ensure(static_cast<double>(n) * kSize * kLeading);
    for (size_t i = 0; i < n; ++i) {
      Ensure(kSize * kLeading);
      Y -= kSize * kLeading;
      if (i < labels.size()) Doc.Text(CurrentPage, Left, Y + kSize * 0.25, labels[i], kSize, false);
      if (i < values.size()) {
        Doc.Text(CurrentPage, Left + labelWidth, Y + kSize * 0.25, values[i], kSize, false);
      }
    }
  }
  Space(3);
}

void TPdfFlow::Table(const std::vector<TColumn>& Columns,
                     const std::vector<std::vector<std::string>>& Rows, double Size) {
  double shares = 0;
  for (const auto& c : Columns) shares += c.Share;
  std::vector<double> x{Left};
  // Column edges come from shares: shares 1, 2, 1 over 400 points give edges at Left, +100, +300
  // and +400.
  for (const auto& c : Columns) x.push_back(x.back() + (Right - Left) * c.Share / shares);
  const double line = Size * kLeading;

  const auto cellLines = [&](const std::vector<std::string>& Cells, bool Bold) {
    std::vector<std::vector<std::string>> out;
    for (size_t i = 0; i < Columns.size(); ++i) {
      const std::string text = i < Cells.size() ? Cells[i] : "";
      out.push_back(WrapText(Doc, text, x[i + 1] - x[i] - 2 * kCellPad, Size, Bold));
    }
    return out;
  };
  const auto height = [&](const std::vector<std::vector<std::string>>& Cells) {
    size_t n = 1;
    for (const auto& c : Cells) n = std::max(n, c.size());
    // At least one line even when every cell is empty, plus padding above and below: one 8-point
    // line gives 10 + 5 = 15 points.
    return static_cast<double>(n) * line + 2 * kCellPad;
  };
  const auto drawRow = [&](const std::vector<std::vector<std::string>>& Cells, bool Bold) {
    const double h = height(Cells);
    const double top = Y;
    if (Bold) Doc.FillRect(CurrentPage, Left, top - h, Right - Left, h, 0.9);
    for (size_t i = 0; i < Cells.size(); ++i) {
      double baseline = top - kCellPad;
      for (const std::string& text : Cells[i]) {
        baseline -= line;
        const double w = Doc.TextWidth(text, Size, Bold);
        const double cx = Columns[i].Right ? x[i + 1] - kCellPad - w : x[i] + kCellPad;
        Doc.Text(CurrentPage, cx, baseline + Size * 0.3, text, Size, Bold);
      }
    }
    Y = top - h;
    Doc.Line(CurrentPage, Left, top, Right, top, 0.4, 0.4);
    Doc.Line(CurrentPage, Left, Y, Right, Y, 0.4, 0.4);
    // Rules go on after the text: top, bottom and a vertical at every column edge, both outer
    // edges included.
    for (const double cx : x) Doc.Line(CurrentPage, cx, top, cx, Y, 0.4, 0.4);
  };

  const auto header = cellLines(
      [&] {
        std::vector<std::string> titles;
        for (const auto& c : Columns) titles.push_back(c.Title);
        return titles;
      }(),
      true);
  const double headerHeight = height(header);
  bool headerOnPage = false;
  for (const auto& row : Rows) {
    const auto cells = cellLines(row, false);
    const double h = height(cells);
    // Room for the header is reserved only while it is not yet on this page; a row that cannot fit
    // turns the page and the header repeats. At most one new page per row, so a row taller than
    // the area is still drawn.
    if (Y - h - (headerOnPage ? 0 : headerHeight) < Bottom) {
      NewPage();
      headerOnPage = false;
    }
    if (!headerOnPage) {
      drawRow(header, true);
      headerOnPage = true;
    }
    drawRow(cells, false);
  }
  if (Rows.empty()) {
    Ensure(headerHeight);
    drawRow(header, true);
  }
  Space(4);
}

void TPdfFlow::Figure(double Height,
                      const std::function<void(int, double, double, double, double)>& Draw) {
  Ensure(Height);
  // Draw gets the box's lower left corner, since y grows upward from the page bottom.
  Y -= Height;
  Draw(CurrentPage, Left, Y, Right - Left, Height);
  Space(4);
}

}  // namespace qvcal::certificate
