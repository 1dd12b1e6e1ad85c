/*
 * Turns a certificate, or a curve alone, into PDF bytes: a TPdfDocument is opened with the fonts,
 * a TPdfFlow lays the blocks out between header and footer bands, and StampPages writes every
 * header and footer only after all content is placed, because "page x of y" needs the final count.
 * Save comes last and raises any libharu error met along the way.
 */
#include "certificate/pdf_writer.h"

#include <algorithm>
#include <cmath>

#include "certificate/certificate_blocks.h"
#include "certificate/pdf_flow.h"
#include "qvcal_version.h"

namespace qvcal::certificate {

namespace {

constexpr double kMargin = 42;  // about 15 mm
// The flow's text area runs from 94 points below the page top down to 52 points above its bottom.
constexpr double kHeaderHeight = 52;
constexpr double kFooterHeight = 40;

std::string Trimmed(double Value) {
  std::string s = Fixed(Value, 1);
  // A trailing ".0" is cut, so whole values label as "20" while "20.5" stays.
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

// A step of about Range / 5 rounded to 1, 2 or 5 times a power of ten.
double NiceStep(double Range) {
  // Non-positive or NaN ranges give 1. Range 16: raw 3.2, power 1, first fit 5. Range 4095: raw
  // 819, power 100, first fit 1000.
  if (!(Range > 0)) return 1;
  const double raw = Range / 5;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

void DrawCurve(TPdfDocument& Doc, const TCurve& Curve, int Page, double X, double Y, double W,
               double H) {
  constexpr double kSize = 7;
  // Insets leave room for labels: 40 points at the left for mA values, 24 at the bottom for codes
  // and the axis name.
  const double left = X + 40, bottom = Y + 24, right = X + W - 8, top = Y + H - 6;
  const double maxCode = std::max<double>(1, static_cast<double>(Curve.MaxInputCode));
  // A zero code range or an empty or inverted mA range is widened, so the scales never divide by
  // zero; py clamps values to the plot's edge.
  const double low = Curve.LowMa, high = Curve.HighMa > Curve.LowMa ? Curve.HighMa : low + 1;
  const auto px = [&](double Code) { return left + (right - left) * Code / maxCode; };
  const auto py = [&](double Ma) {
    return bottom + (top - bottom) * (std::clamp(Ma, low, high) - low) / (high - low);
  };
  // Grid and axes.
  const double yStep = NiceStep(high - low);
  // Grid lines start at the first step multiple at or above low; the tolerance keeps the top line
  // when repeated addition lands just past high.
  for (double v = std::ceil(low / yStep) * yStep; v <= high + 1e-9; v += yStep) {
    Doc.Line(Page, left, py(v), right, py(v), 0.3, 0.8);
    const std::string label = Trimmed(v);
    Doc.Text(Page, left - 4 - Doc.TextWidth(label, kSize, false), py(v) - 2.5, label, kSize, false);
  }
  const double xStep = NiceStep(maxCode);
  for (double c = 0; c <= maxCode + 1e-9; c += xStep) {
    Doc.Line(Page, px(c), bottom, px(c), top, 0.3, 0.8);
    const std::string label = Trimmed(c);
    Doc.Text(Page, px(c) - Doc.TextWidth(label, kSize, false) / 2, bottom - 10, label, kSize,
             false);
  }
  Doc.Line(Page, left, bottom, right, bottom, 0.6);
  Doc.Line(Page, left, bottom, left, top, 0.6);
  Doc.Text(Page, (left + right) / 2 - 20, Y + 2, "input code", kSize, false);
  Doc.Text(Page, X, top - 2, "mA", kSize, false);
  std::vector<double> xy;
  for (const TTablePoint& s : Curve.Samples) {
    xy.push_back(px(static_cast<double>(s.InputCode)));
    xy.push_back(py(s.OutputMa));
  }
  Doc.Polyline(Page, xy, 0.9);
  for (const TTablePoint& m : Curve.Marks) {
    Doc.Circle(Page, px(static_cast<double>(m.InputCode)), py(m.OutputMa), 2.5, 0.6);
  }
}

// The header and footer of every page, once the number of pages is known.
void StampPages(TPdfDocument& Doc, const std::string& Left, const std::string& Number) {
  const int pages = Doc.PageCount();
  const double width = TPdfDocument::kPageWidth, height = TPdfDocument::kPageHeight;
  for (int i = 0; i < pages; ++i) {
    const std::string pageOf = "page " + std::to_string(i + 1) + " of " + std::to_string(pages);
    // With A4 height the header baseline is at 801.89 points, its rule at 771.89 above the flow's
    // top at 747.89; the footer rule is at 40 and its text at 29.
    const double top = height - kMargin + 12;
    const auto right = [&](const std::string& Text, double Y, double Size, bool Bold) {
      Doc.Text(i, width - kMargin - Doc.TextWidth(Text, Size, Bold), Y, Text, Size, Bold);
    };
    // The laboratory's name is cut to its first line: the header has one.
    std::vector<std::string> left = WrapText(Doc, Left, width / 2 - kMargin, 9, true);
    if (!left.empty()) Doc.Text(i, kMargin, top - 10, left.front(), 9, true);
    right(Number, top - 10, 9, true);
    right(pageOf, top - 22, 8, false);
    Doc.Line(i, kMargin, height - kMargin - kHeaderHeight + 24, width - kMargin,
             height - kMargin - kHeaderHeight + 24, 0.8);
    Doc.Line(i, kMargin, kFooterHeight, width - kMargin, kFooterHeight, 0.5, 0.4);
    Doc.Text(i, kMargin, kFooterHeight - 11, Number, 7, false);
    right(pageOf, kFooterHeight - 11, 7, false);
  }
}

TPdfFlow FlowOn(TPdfDocument& Doc) {
  // The flow holds a reference to Doc, which lives on in the caller's frame for as long as the
  // flow is used.
  return TPdfFlow(Doc, TPdfDocument::kPageHeight - kMargin - kHeaderHeight, kFooterHeight + 12,
                  kMargin, TPdfDocument::kPageWidth - kMargin);
}

}  // namespace

std::vector<uint8_t> CertificatePdf(const TCertificate& Cert, const TPdfFonts& Fonts) {
  TPdfDocument doc(Fonts);
  const std::string number = "Certificate " + NumberWithRevision(Cert);
  doc.SetInfo(Cert.Title + " " + NumberWithRevision(Cert), std::string("qvcal ") + QVCAL_VERSION);
  TPdfFlow flow = FlowOn(doc);
  for (const TBlock& b : CertificateBlocks(Cert)) {
    switch (b.Kind) {
      case TBlock::TKind::Title:
        flow.Title(b.Text);
        break;
      case TBlock::TKind::Heading:
        flow.Heading(b.Text);
        break;
      case TBlock::TKind::Paragraph:
        flow.Paragraph(b.Text);
        break;
      case TBlock::TKind::Small:
        flow.Paragraph(b.Text, 7.5);
        break;
      case TBlock::TKind::KeyValues:
        flow.KeyValues(b.Pairs);
        break;
      case TBlock::TKind::Table:
        flow.Table(b.Columns, b.Rows);
        break;
      case TBlock::TKind::Curve:
        // The curve takes 200 points of height and is followed by its caption in small print.
        flow.Figure(200, [&](int Page, double X, double Y, double W, double H) {
          DrawCurve(doc, Cert.Curve, Page, X, Y, W, H);
        });
        flow.Paragraph(b.Text, 7.5);
        break;
    }
  }
  StampPages(doc, Cert.Laboratory.Name, number);
  return doc.Save();
}

std::vector<uint8_t> CurvePdf(const TCurve& Curve, const std::string& Title,
                              const TPdfFonts& Fonts) {
  TPdfDocument doc(Fonts);
  doc.SetInfo(Title, std::string("qvcal ") + QVCAL_VERSION);
  TPdfFlow flow = FlowOn(doc);
  flow.Title(Title);
  flow.Figure(360, [&](int Page, double X, double Y, double W, double H) {
    DrawCurve(doc, Curve, Page, X, Y, W, H);
  });
  // The header's left stays blank, and the title takes the number's place in header and footer.
  StampPages(doc, "", Title);
  return doc.Save();
}

}  // namespace qvcal::certificate
