// A table's transfer curve, input code to output current, and its drawing as an SVG picture
// (for qvctl plot and the calibration report).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvcal::cli {

struct TTransferCurve {
  int Family = 1;
  bool Mode24 = true;          // first family: 0..24 mA, else 4..20 mA
  std::vector<uint8_t> Image;  // 8192 or 64 bytes

  // The highest input code the curve covers: 4094 (first family; entry 4095 is the checksum)
  // or 65535.
  uint32_t MaxInputCode() const;
  // The output current in mA for an input code, as the transmitter computes it: the first
  // family's entry, the second family's straight lines between its pairs.
  double OutputMa(uint32_t InputCode) const;
  // The span of the output in mA (24 or 16).
  double SpanMa() const;
};

struct TCurveMark {
  double InputCode = 0;
  double CurrentMa = 0;
};

// A self-contained SVG picture (no scripts, no external references) of the curve with the
// marks (the captured points) drawn as circles.
std::string CurveSvg(const TTransferCurve& Curve, const std::vector<TCurveMark>& Marks,
                     const std::string& Title, int Width = 640, int Height = 400);

// Text for XML and HTML content and attributes.
std::string XmlEscape(const std::string& Text);

}  // namespace qvcal::cli
