// The drawing of a table's transfer curve (cal/transfer_curve.h) as an SVG picture, for qvctl
// plot and the calibration report.
#pragma once

#include <string>
#include <vector>

#include "cal/transfer_curve.h"

namespace qvcal::cli {

// A self-contained SVG picture (no scripts, no external references) of the curve with the
// marks (the captured points) drawn as circles.
std::string CurveSvg(const cal::TTransferCurve& Curve, const std::vector<cal::TCurveMark>& Marks,
                     const std::string& Title, int Width = 640, int Height = 400);


}  // namespace qvcal::cli
