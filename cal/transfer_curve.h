// A table's transfer curve, input code to output current, as the transmitter computes it: what
// qvctl plot and the calibration report draw, and what the report's figures are taken from.
#pragma once

#include <cstdint>
#include <vector>

#include "journal/journal_record.h"

namespace qvcal::cal {

struct TTransferCurve {
  int Family = 1;
  bool Mode24 = true;          // first family: 0..24 mA, else 4..20 mA
  std::vector<uint8_t> Image;  // 8192 or 64 bytes

  // The highest input code the curve covers: 4094 (first family; entry 4095 is the checksum)
  // or 65535.
  uint32_t MaxInputCode() const;
  // The output current in mA for an input code: the first family's entry, the second family's
  // straight lines between its pairs.
  double OutputMa(uint32_t InputCode) const;
  // The current in mA of an output code as the family's table holds it.
  double OutputCodeMa(double OutputCode) const;
  // The span of the output in mA (24 or 16).
  double SpanMa() const;
  // One output code's step in mA: the finest change of output the family's table can hold.
  double OutputStepMa() const;
};

// The curve of the table a journal record holds (its family, range and whole image).
TTransferCurve CurveOfRecord(const journal::TJson& Record);

// A captured point to mark on the curve.
struct TCurveMark {
  double InputCode = 0;
  double CurrentMa = 0;
};

// Samples+1 points (input code, mA) evenly over the input codes, for a drawing.
struct TCurveSample {
  uint32_t InputCode = 0;
  double CurrentMa = 0;
};
std::vector<TCurveSample> SampleCurve(const TTransferCurve& Curve, int Samples);

}  // namespace qvcal::cal
