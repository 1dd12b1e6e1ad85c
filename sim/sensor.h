// The strain-gauge bridge and converter of a simulated transmitter: the input code it measures
// for the load applied, with the transmitter's zero and optional noise. Not thread-safe: the
// simulator guards it with its state lock.
#pragma once

#include <cstdint>
#include <random>

namespace qvcal::sim {

class TSensor {
 public:
  TSensor(double ZeroOffset, double Sensitivity, int MaxCode, int NoiseAmplitude,
          uint32_t NoiseSeed);

  void SetLoad(double Load) { LoadValue = Load; }
  double Load() const { return LoadValue; }
  // The input code now, without noise, after the zero, clamped to 0..MaxCode.
  int Code() const;
  // One reading as the transmitter sends it: Code() plus fresh noise, clamped.
  int Reading();
  // Zero set: the present load is the new zero, so it reads as the zero offset from now on.
  void SetZero();
  void ResetZero() { Shift = 0; }
  int ZeroShift() const { return Shift; }
  int MaxCode() const { return Max; }

 private:
  int Unzeroed() const;
  int Clamp(long long Code) const;

  double Zero;
  double Gain;
  int Max;
  int Noise;
  double LoadValue = 0.0;
  int Shift = 0;
  std::mt19937 Engine;
};

}  // namespace qvcal::sim
