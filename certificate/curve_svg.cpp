/*
 * Draws the transfer curve as one self-contained SVG string. It insets a plot area by fixed
 * margins and draws horizontal grid lines every 4 mA from the low current and eleven vertical grid
 * lines across the input codes, with a frame and axis labels. The samples become one polyline and
 * the marks become circles with tooltips. Every position goes through the two lambdas x and y, so
 * grid, line and marks share one scale, and every coordinate is written with two decimals through
 * Num.
 */
#include "certificate/curve_svg.h"

#include <algorithm>
#include <string>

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
  // At least 1, so x never divides by zero; a curve with MaxInputCode 0 is scaled as if its codes
  // ran up to 1.
  const double maxCode = std::max<double>(1, static_cast<double>(Curve.MaxInputCode));
  // When HighMa is not above LowMa, the span is forced to 1 mA so y's division holds; low 4 with
  // high 4 plots as 4 to 5 mA.
  const double low = Curve.LowMa, high = Curve.HighMa > low ? Curve.HighMa : low + 1;
  const auto x = [&](double Code) { return left + plotW * Code / maxCode; };
  // SVG's y grows downward, hence 1 minus the fraction; the clamp keeps out-of-range currents on
  // the frame. With the default height, plotH is 360 − 30 − 45 = 285, so 12 mA on 4–20 mA lands at
  // 30 + 285 × 0.5 = 172.5.
  const auto y = [&](double Ma) {
    return top + plotH * (1.0 - (std::clamp(Ma, low, high) - low) / (high - low));
  };
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(Width) +
                    "\" height=\"" + std::to_string(Height) + "\" viewBox=\"0 0 " +
                    std::to_string(Width) + " " + std::to_string(Height) +
                    "\" font-family=\"sans-serif\" font-size=\"11\">\n"
                    "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  // The title is escaped because it is free text placed inside markup.
  svg += "<text x=\"" + Num(Width / 2.0) + "\" y=\"18\" text-anchor=\"middle\" font-size=\"13\">" +
         MarkupEscape(Title) + "</text>\n";
  // The 1e-9 keeps the last line when repeated additions land just above high; 4–20 mA gives lines
  // at 4, 8, 12, 16 and 20, and a span that is not a multiple of 4 gets no line at high.
  for (double ma = low; ma <= high + 1e-9; ma += 4) {
    svg += "<line x1=\"" + Num(left) + "\" y1=\"" + Num(y(ma)) + "\" x2=\"" + Num(left + plotW) +
           "\" y2=\"" + Num(y(ma)) + "\" stroke=\"#ddd\"/>\n<text x=\"" + Num(left - 6) +
           "\" y=\"" + Num(y(ma) + 4) + "\" text-anchor=\"end\">" + Fixed(ma, 0) + "</text>\n";
  }
  for (int i = 0; i <= 10; ++i) {
    // Ticks are rounded to whole codes; with maxCode 4095 the fourth tick is 1228.5 + 0.5, giving
    // 1229.
    const double code = static_cast<double>(static_cast<long>(maxCode * i / 10.0 + 0.5));
    svg += "<line x1=\"" + Num(x(code)) + "\" y1=\"" + Num(top) + "\" x2=\"" + Num(x(code)) +
           "\" y2=\"" + Num(top + plotH) + "\" stroke=\"#eee\"/>\n";
    svg += "<text x=\"" + Num(x(code)) + "\" y=\"" + Num(top + plotH + 15) +
           "\" text-anchor=\"middle\">" + Fixed(code, 0) + "</text>\n";
  }
  svg += "<rect x=\"" + Num(left) + "\" y=\"" + Num(top) + "\" width=\"" + Num(plotW) +
         "\" height=\"" + Num(plotH) + "\" fill=\"none\" stroke=\"black\"/>\n";
  svg += "<text x=\"" + Num(left + plotW / 2) + "\" y=\"" + Num(Height - 8.0) +
         "\" text-anchor=\"middle\">input code</text>\n";
  // The axis label is rotated −90° about its own anchor (14, mid-height) so it reads upward beside
  // the axis.
  svg += "<text x=\"14\" y=\"" + Num(top + plotH / 2) +
         "\" text-anchor=\"middle\" transform=\"rotate(-90 14 " + Num(top + plotH / 2) +
         ")\">output, mA</text>\n";
  std::string points;
  // Points are "x,y" pairs separated by spaces; no samples give an empty points attribute.
  for (const TTablePoint& s : Curve.Samples) {
    points += Num(x(static_cast<double>(s.InputCode))) + "," + Num(y(s.OutputMa)) + " ";
  }
  svg += "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.5\" points=\"" + points +
         "\"/>\n";
  for (const TTablePoint& m : Curve.Marks) {
    // A mark's code is capped at maxCode, and its current is clamped by y, so each circle stays
    // within the frame; the tooltip still shows the unclamped values.
    svg += "<circle cx=\"" + Num(x(std::min(static_cast<double>(m.InputCode), maxCode))) +
           "\" cy=\"" + Num(y(m.OutputMa)) +
           "\" r=\"4\" fill=\"none\" stroke=\"#c0392b\" stroke-width=\"1.5\"><title>code " +
           std::to_string(m.InputCode) + ", " + Num(m.OutputMa) + " mA</title></circle>\n";
  }
  return svg + "</svg>\n";
}

}  // namespace qvcal::certificate
