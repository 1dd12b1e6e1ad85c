// The transfer curve as an SVG picture: the one drawing of it for the screen, in the HTML
// certificate and in what qvctl plot writes. Self-contained: no scripts, no external references.
#pragma once

#include <string>

#include "certificate/certificate.h"

namespace qvcal::certificate {

// The curve's samples as a line, its marks (the captured points) as circles, each with its code
// and current as a tooltip.
std::string CurveSvg(const TCurve& Curve, const std::string& Title, int Width = 640,
                     int Height = 360);

}  // namespace qvcal::certificate
