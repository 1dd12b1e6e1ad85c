/*
 * Computes the ideal loop current for each family and adds the output stage's gain, offset and
 * noise errors to it.
 */
#include "sim/analogue_output.h"

#include <cmath>
#include <vector>

#include "qv2_1/qv2_1_table.h"

namespace qvcal::sim {

double Family1IdealMa(int OutputCode, bool Range24) {
  return Range24 ? OutputCode * 24.0 / 65535.0 : OutputCode * 16.0 / 65535.0 + 4.0;
}

double Family2IdealMa(const TTable2Image& Image, int InputCode) {
  std::vector<qv2_1::TTablePoint> points;
  for (int k = 0; k < qv2_1::kMaxTablePoints; ++k) {
    // Only words 0..29, the 15 pairs, are read; CodeToMicroamps drops the filler pairs.
    points.push_back({getU16le(&Image[4 * k]), getU16le(&Image[4 * k + 2])});
  }
  return qv2_1::CodeToMicroamps(points, static_cast<uint16_t>(InputCode)) / 1000.0;
}

double TAnalogueOutput::Loop(double IdealMa) {
  double ma = IdealMa * (1.0 + GainErrorPct / 100.0) + OffsetMa;
  if (NoiseUa > 0) ma += std::uniform_real_distribution<double>(-NoiseUa, NoiseUa)(Engine) / 1000;
  return ma;
}

}  // namespace qvcal::sim
