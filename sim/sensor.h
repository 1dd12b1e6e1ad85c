// The strain-gauge bridge and converter of a simulated transmitter: the input code it measures
// for the load applied, with the transmitter's zero, optional noise, a settling time after a
// load change and an optional hysteresis. Not thread-safe: the simulator guards it with its
// state lock.
//
// Settling: after a load change the code moves in a straight line from where it stood to the
// new value over the settling time, so a reader that takes the first reading after a change
// gets a code on its way. Hysteresis: a band of H codes; the code reads H/2 below the plain
// value while the load last rose and H/2 above it while the load last fell (a loading curve
// below the unloading one, as a bridge with friction shows). At start the load counts as risen.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>

namespace qvcal::sim {

class TSensor {
 public:
  using TClock = std::chrono::steady_clock;

  // Now: the clock the settling follows (tests pass one of their own).
  TSensor(double ZeroOffset, double Sensitivity, int MaxCode, int NoiseAmplitude,
          uint32_t NoiseSeed, std::function<TClock::time_point()> Now = TClock::now);

  void SetLoad(double Load);
  double Load() const { return LoadValue; }
  // The input code now, without noise, after the zero, clamped to 0..MaxCode.
  int Code() const;
  // The code the sensor settles at for the present load (no noise, after the zero, clamped).
  int SettledCode() const;
  // One reading as the transmitter sends it: Code() plus fresh noise, clamped.
  int Reading();
  // Zero set: the present code is the new zero, so it reads as the zero offset from now on.
  void SetZero();
  void ResetZero() { Shift = 0; }
  int ZeroShift() const { return Shift; }
  int MaxCode() const { return Max; }

  // Changing any of these while the code moves starts a new move from where it stands.
  void SetSettleTime(std::chrono::milliseconds Time);
  std::chrono::milliseconds SettleTime() const { return Settle; }
  void SetHysteresis(int Codes);
  int Hysteresis() const { return Band; }
  void SetNoise(int Amplitude) { Noise = Amplitude < 0 ? -Amplitude : Amplitude; }
  int NoiseAmplitude() const { return Noise; }

 private:
  double Target() const;       // the settled value before the zero and the clamp
  double Present() const;      // where the code stands now on its way to Target
  void StartMove();            // the next move starts from Present, now
  long long Unzeroed() const;  // Present, rounded and kept within a finite range
  int Clamp(long long Code) const;

  double Zero;
  double Gain;
  int Max;
  int Noise;
  std::function<TClock::time_point()> Now;
  double LoadValue = 0.0;
  int Shift = 0;
  int Direction = 1;  // +1 the load last rose, -1 it last fell
  int Band = 0;
  std::chrono::milliseconds Settle{0};
  double From = 0.0;
  TClock::time_point MoveStart{};
  std::mt19937 Engine;
};

}  // namespace qvcal::sim
