#include "sim/sensor.h"

#include <cmath>

namespace qvcal::sim {

TSensor::TSensor(double ZeroOffset, double Sensitivity, int MaxCode, int NoiseAmplitude,
                 uint32_t NoiseSeed)
    : Zero(ZeroOffset),
      Gain(Sensitivity),
      Max(MaxCode),
      Noise(NoiseAmplitude < 0 ? -NoiseAmplitude : NoiseAmplitude),
      Engine(NoiseSeed) {}

int TSensor::Unzeroed() const {
  const double v = Zero + Gain * LoadValue;
  // Far outside any code range either way: the clamp below gives the end of the scale.
  if (!(v > -1e9)) return -1000000000;
  if (v > 1e9) return 1000000000;
  return static_cast<int>(std::lround(v));
}

int TSensor::Clamp(long long Code) const {
  if (Code < 0) return 0;
  if (Code > Max) return Max;
  return static_cast<int>(Code);
}

int TSensor::Code() const {
  return Clamp(static_cast<long long>(Unzeroed()) - Shift);
}

int TSensor::Reading() {
  long long code = static_cast<long long>(Unzeroed()) - Shift;
  if (Noise > 0) code += std::uniform_int_distribution<int>(-Noise, Noise)(Engine);
  return Clamp(code);
}

void TSensor::SetZero() {
  Shift = Unzeroed() - static_cast<int>(std::lround(Zero));
}

}  // namespace qvcal::sim
