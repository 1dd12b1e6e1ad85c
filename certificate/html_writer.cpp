/*
 * Renders a certificate as one HTML page: a head with the escaped title and number and an inline
 * stylesheet, then one element per block from CertificateBlocks, in the same order the PDF writer
 * walks them. Text of every block passes through MarkupEscape; only the curve markup from CurveSvg
 * goes in as it comes. The page is built by appending to one string, closed at the end.
 */
#include "certificate/html_writer.h"

#include "base/markup_text.h"
#include "certificate/certificate_blocks.h"
#include "certificate/curve_svg.h"

namespace qvcal::certificate {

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
          // Cells pair with columns by position: a row shorter than the columns ends early, and
          // cells past the last column are dropped, so a row of 5 cells under 3 columns prints 3.
          for (size_t i = 0; i < row.size() && i < b.Columns.size(); ++i) {
            h += std::string(b.Columns[i].Right ? "<td class=\"r\">" : "<td>") +
                 MarkupEscape(row[i]) + "</td>";
          }
          h += "</tr>\n";
        }
        h += "</table>\n";
        break;
      // The curve is taken from Cert.Curve, not from the block; the block only supplies the
      // caption printed under it.
      case TBlock::TKind::Curve:
        h += "<div>" + CurveSvg(Cert.Curve, "Transfer curve") + "</div>\n<p class=\"small\">" +
             MarkupEscape(b.Text) + "</p>\n";
        break;
    }
  }
  return h + "</body></html>\n";
}

}  // namespace qvcal::certificate
