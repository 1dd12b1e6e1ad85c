#include "certificate/html_writer.h"

#include <algorithm>

#include "base/markup_text.h"
#include "certificate/certificate_blocks.h"

namespace qvcal::certificate {

namespace {

std::string Num(double Value) {
  return Fixed(Value, 2);
}

}  // namespace

std::string CurveSvg(const TCurve& Curve, const std::string& Title, int Width, int Height) {
  const double left = 60, right = 20, top = 30, bottom = 45;
  const double plotW = Width - left - right, plotH = Height - top - bottom;
  const double maxCode = std::max<double>(1, static_cast<double>(Curve.MaxInputCode));
  const double low = Curve.LowMa, high = Curve.HighMa > low ? Curve.HighMa : low + 1;
  const auto x = [&](double Code) { return left + plotW * Code / maxCode; };
  const auto y = [&](double Ma) {
    return top + plotH * (1.0 - (std::clamp(Ma, low, high) - low) / (high - low));
  };
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(Width) +
                    "\" height=\"" + std::to_string(Height) + "\" viewBox=\"0 0 " +
                    std::to_string(Width) + " " + std::to_string(Height) +
                    "\" font-family=\"sans-serif\" font-size=\"11\">\n"
                    "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"" + Num(Width / 2.0) + "\" y=\"18\" text-anchor=\"middle\" font-size=\"13\">" +
         MarkupEscape(Title) + "</text>\n";
  for (double ma = low; ma <= high + 1e-9; ma += 4) {
    svg += "<line x1=\"" + Num(left) + "\" y1=\"" + Num(y(ma)) + "\" x2=\"" + Num(left + plotW) +
           "\" y2=\"" + Num(y(ma)) + "\" stroke=\"#ddd\"/>\n<text x=\"" + Num(left - 6) +
           "\" y=\"" + Num(y(ma) + 4) + "\" text-anchor=\"end\">" + Fixed(ma, 0) + "</text>\n";
  }
  for (int i = 0; i <= 10; ++i) {
    const double code = static_cast<double>(static_cast<long>(maxCode * i / 10.0 + 0.5));
    svg += "<text x=\"" + Num(x(code)) + "\" y=\"" + Num(top + plotH + 15) +
           "\" text-anchor=\"middle\">" + Fixed(code, 0) + "</text>\n";
  }
  svg += "<rect x=\"" + Num(left) + "\" y=\"" + Num(top) + "\" width=\"" + Num(plotW) +
         "\" height=\"" + Num(plotH) + "\" fill=\"none\" stroke=\"black\"/>\n";
  svg += "<text x=\"" + Num(left + plotW / 2) + "\" y=\"" + Num(Height - 8.0) +
         "\" text-anchor=\"middle\">input code</text>\n";
  svg += "<text x=\"14\" y=\"" + Num(top + plotH / 2) +
         "\" text-anchor=\"middle\" transform=\"rotate(-90 14 " + Num(top + plotH / 2) +
         ")\">output, mA</text>\n";
  std::string points;
  for (const TTablePoint& s : Curve.Samples) {
    points += Num(x(static_cast<double>(s.InputCode))) + "," + Num(y(s.OutputMa)) + " ";
  }
  svg += "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.5\" points=\"" + points +
         "\"/>\n";
  for (const TTablePoint& m : Curve.Marks) {
    svg += "<circle cx=\"" + Num(x(std::min(static_cast<double>(m.InputCode), maxCode))) +
           "\" cy=\"" + Num(y(m.OutputMa)) +
           "\" r=\"4\" fill=\"none\" stroke=\"#c0392b\" stroke-width=\"1.5\"/>\n";
  }
  return svg + "</svg>\n";
}

std::string CertificateHtml(const TCertificate& Cert) {
  std::string h =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" +
      MarkupEscape(Cert.Title + " " + NumberWithRevision(Cert)) +
      "</title>\n<style>\n"
      "body { font-family: sans-serif; font-size: 10pt; max-width: 200mm; margin: 1em auto; }\n"
      "h1 { font-size: 16pt; } h2 { font-size: 11pt; border-bottom: 1px solid #999; }\n"
      "table { border-collapse: collapse; margin: 2mm 0; }\n"
      ".kv th { text-align: left; font-weight: normal; color: #444; padding-right: 6mm; }\n"
      ".grid td, .grid th { border: 1px solid #999; padding: 1px 4px; }\n"
      ".grid th { background: #eee; } .r { text-align: right; }\n"
      ".small { font-size: 8.5pt; color: #333; }\n"
      "</style></head><body>\n";
  for (const TBlock& b : CertificateBlocks(Cert)) {
    switch (b.Kind) {
      case TBlock::TKind::Title:
        h += "<h1>" + MarkupEscape(b.Text) + "</h1>\n";
        break;
      case TBlock::TKind::Heading:
        h += "<h2>" + MarkupEscape(b.Text) + "</h2>\n";
        break;
      case TBlock::TKind::Paragraph:
        h += "<p>" + MarkupEscape(b.Text) + "</p>\n";
        break;
      case TBlock::TKind::Small:
        h += "<p class=\"small\">" + MarkupEscape(b.Text) + "</p>\n";
        break;
      case TBlock::TKind::KeyValues:
        h += "<table class=\"kv\">\n";
        for (const auto& [k, v] : b.Pairs) {
          h += "<tr><th>" + MarkupEscape(k) + "</th><td>" + MarkupEscape(v) + "</td></tr>\n";
        }
        h += "</table>\n";
        break;
      case TBlock::TKind::Table:
        h += "<table class=\"grid\"><tr>";
        for (const auto& c : b.Columns) h += "<th>" + MarkupEscape(c.Title) + "</th>";
        h += "</tr>\n";
        for (const auto& row : b.Rows) {
          h += "<tr>";
          for (size_t i = 0; i < row.size() && i < b.Columns.size(); ++i) {
            h += std::string(b.Columns[i].Right ? "<td class=\"r\">" : "<td>") +
                 MarkupEscape(row[i]) + "</td>";
          }
          h += "</tr>\n";
        }
        h += "</table>\n";
        break;
      case TBlock::TKind::Curve:
        h += "<div>" + CurveSvg(Cert.Curve, "Transfer curve") + "</div>\n<p class=\"small\">" +
             MarkupEscape(b.Text) + "</p>\n";
        break;
    }
  }
  return h + "</body></html>\n";
}

}  // namespace qvcal::certificate
