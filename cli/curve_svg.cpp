/*
 * Builds the picture as one SVG string. Fixed margins surround a plot area, and two linear maps
 * place each input code on x and each current on y. Grid lines and labels come first, then the
 * curve as a polyline sampled once per pixel column, then each mark as a circle whose tooltip
 * gives its values. Every coordinate goes through FormatFixed2, so numbers carry "." whatever the
 * locale, and the title goes through MarkupEscape.
 */
#include "cli/curve_svg.h"

#include <algorithm>
#include <cmath>

#include "base/markup_text.h"
#include "cli/console.h"

namespace qvcal::cli {

namespace {

std::string Num(double Value) {
  return FormatFixed2(Value);
}

}  // namespace

std::string CurveSvg(const cal::TTransferCurve& Curve, const std::vector<cal::TCurveMark>& Marks,
                     const std::string& Title, int Width, int Height) {
  // The margins are in pixels; at the default 640x400 the plot area is 560 by 325.
  const double left = 60, right = 20, top = 30, bottom = 45;
  const double plotW = Width - left - right;
  const double plotH = Height - top - bottom;
  const double maxCode = Curve.MaxInputCode();
  const double lowMa = 0.0;  // every range on the same 0..24 mA axis
  const double highMa = 24.0;
  // Code 0 sits at the left edge and MaxInputCode at the right: with maxCode 1000 and plotW 560,
  // code 500 lands at 60 + 280 = 340.
  const auto x = [&](double Code) { return left + plotW * Code / maxCode; };
  const auto y = [&](double Ma) {
    const double clamped = std::clamp(Ma, lowMa, highMa);
    // SVG y grows downward, so 24 mA is at the top; at the default size 12 mA is at 30 + 325*0.5 =
    // 192.5. Currents outside 0..24 are drawn on the nearest edge.
    return top + plotH * (1.0 - (clamped - lowMa) / (highMa - lowMa));
  };
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(Width) +
                    "\" height=\"" + std::to_string(Height) + "\" viewBox=\"0 0 " +
                    std::to_string(Width) + " " + std::to_string(Height) +
                    "\" font-family=\"sans-serif\" font-size=\"11\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"" + Num(Width / 2.0) + "\" y=\"18\" text-anchor=\"middle\" font-size=\"13\">" +
         MarkupEscape(Title) + "</text>\n";
  // Grid and scales: every 4 mA, and a tenth of the input codes.
  for (int ma = 0; ma <= 24; ma += 4) {
    svg += "<line x1=\"" + Num(left) + "\" y1=\"" + Num(y(ma)) + "\" x2=\"" + Num(left + plotW) +
           "\" y2=\"" + Num(y(ma)) + "\" stroke=\"#ddd\"/>\n";
    svg += "<text x=\"" + Num(left - 6) + "\" y=\"" + Num(y(ma) + 4) + "\" text-anchor=\"end\">" +
           std::to_string(ma) + "</text>\n";
  }
  for (int i = 0; i <= 10; ++i) {
    // Tick codes are rounded to whole codes; with maxCode 1000 the ticks are 0, 100, ..., 1000.
    const double code = std::round(maxCode * i / 10.0);
    svg += "<line x1=\"" + Num(x(code)) + "\" y1=\"" + Num(top) + "\" x2=\"" + Num(x(code)) +
           "\" y2=\"" + Num(top + plotH) + "\" stroke=\"#eee\"/>\n";
    svg += "<text x=\"" + Num(x(code)) + "\" y=\"" + Num(top + plotH + 15) +
           "\" text-anchor=\"middle\">" + std::to_string(static_cast<long>(code)) + "</text>\n";
  }
  svg += "<rect x=\"" + Num(left) + "\" y=\"" + Num(top) + "\" width=\"" + Num(plotW) +
         "\" height=\"" + Num(plotH) + "\" fill=\"none\" stroke=\"black\"/>\n";
  svg += "<text x=\"" + Num(left + plotW / 2) + "\" y=\"" + Num(Height - 8.0) +
         "\" text-anchor=\"middle\">input code</text>\n";
  // The label is rotated -90 degrees about its own anchor point, so it reads upward along the left
  // margin.
  svg += "<text x=\"14\" y=\"" + Num(top + plotH / 2) +
         "\" text-anchor=\"middle\" transform=\"rotate(-90 14 " + Num(top + plotH / 2) +
         ")\">output, mA</text>\n";
  // The curve: one vertex per pixel column is as fine as the picture can show.
  std::string points;
  // plotW, truncated to int, is the number of samples requested: 560 at the default size.
  for (const cal::TCurveSample& s : cal::SampleCurve(Curve, static_cast<int>(plotW))) {
    points += Num(x(s.InputCode)) + "," + Num(y(s.CurrentMa)) + " ";
  }
  svg += "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.5\" points=\"" + points +
         "\"/>\n";
  for (const auto& m : Marks) {
    // A mark past the last code is drawn at the right edge, and y clamps its current; the tooltip
    // still shows the mark's own code (truncated to a whole number) and current.
    svg += "<circle cx=\"" + Num(x(std::min(m.InputCode, maxCode))) + "\" cy=\"" +
           Num(y(m.CurrentMa)) +
           "\" r=\"4\" fill=\"none\" stroke=\"#c0392b\" stroke-width=\"1.5\"><title>code " +
           std::to_string(static_cast<long>(m.InputCode)) + ", " + Num(m.CurrentMa) +
           " mA</title></circle>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace qvcal::cli
