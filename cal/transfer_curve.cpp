/*
 * Computes a table's transfer curve from its raw image. The first family looks up one
 * little-endian output code per input code, and the second interpolates between point pairs read
 * from the image's words. CurveOfRecord rebuilds the family, range and image from a journal
 * record. SampleCurve evaluates OutputMa at evenly spaced input codes for a drawing.
 */
#include "cal/transfer_curve.h"

#include <algorithm>
#include <cmath>

#include "cal/live_current.h"
#include "qv2_1/qv2_1_table.h"

namespace qvcal::cal {

namespace {

// Reads a little-endian word. If the offset's two bytes do not both lie inside the image, it gives
// 0, so a short image yields zero codes; for example, bytes 0x34, 0x12 give 0x1234.
uint16_t U16At(const std::vector<uint8_t>& Image, size_t Offset) {
  return Offset + 1 < Image.size() ? static_cast<uint16_t>(Image[Offset] | Image[Offset + 1] << 8)
                                   : 0;
}

}  // namespace

uint32_t TTransferCurve::MaxInputCode() const {
  return Family == 1 ? 4094 : 65535;
}

double TTransferCurve::SpanMa() const {
  return OutputSpanMa(Family, Mode24);
}

double TTransferCurve::OutputCodeMa(double OutputCode) const {
  if (Family == 2) return qv2_1::OutputCodeToMilliamps(OutputCode);
  return FirstFamilyCodeToMa(OutputCode, Mode24);
}

double TTransferCurve::OutputStepMa() const {
  return OutputCodeMa(1) - OutputCodeMa(0);
}

double TTransferCurve::OutputMa(uint32_t InputCode) const {
  if (Family == 1) {
    // Codes above 4094 are clamped, so entry 4095, the checksum, is never read as an output code.
    const uint32_t code = std::min(InputCode, MaxInputCode());
    return OutputCodeMa(U16At(Image, 2 * code));
  }
  // Each pair takes four bytes: the input word at 4k and the output word at 4k+2. All
  // kMaxTablePoints pairs are passed, whatever the image holds.
  std::vector<qv2_1::TTablePoint> points;
  for (int k = 0; k < qv2_1::kMaxTablePoints; ++k) {
    points.push_back({U16At(Image, 4 * k), U16At(Image, 4 * k + 2)});
  }
  // The callee's result is in microamps, so it is divided by 1000 to give mA.
  return qv2_1::CodeToMicroamps(points,
                                static_cast<uint16_t>(std::min<uint32_t>(InputCode, 65535))) /
         1000.0;
}

TTransferCurve CurveOfRecord(const journal::TJson& Record) {
  TTransferCurve curve;
  if (!Record.is_object()) return curve;
  const auto family = Record.find("family");
  // Any value other than the integer 2, including a missing field, gives the first family.
  curve.Family = family != Record.end() && family->is_number_integer() && *family == 2 ? 2 : 1;
  const auto range = Record.find("range");
  // Only the exact string "4..20 mA" clears Mode24; a missing or different range gives the 0..24
  // mA mode.
  curve.Mode24 = !(range != Record.end() && range->is_string() && *range == "4..20 mA");
  curve.Image = journal::ImageOfRecord(Record);
  return curve;
}

std::vector<TCurveSample> SampleCurve(const TTransferCurve& Curve, int Samples) {
  std::vector<TCurveSample> out;
  // A Samples below 1 counts as 1, which gives two points. With 4094 and 4 steps, the codes are 0,
  // 1024 (1023.5 rounded away from zero), 2047, 3071 and 4094.
  const int steps = std::max(Samples, 1);
  const double maxCode = Curve.MaxInputCode();
  for (int i = 0; i <= steps; ++i) {
    const auto code = static_cast<uint32_t>(std::lround(maxCode * i / steps));
    out.push_back({code, Curve.OutputMa(code)});
  }
  return out;
}

}  // namespace qvcal::cal
