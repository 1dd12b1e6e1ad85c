/*
 * Turns an applied load into the input code. Target gives the settled value from the zero, the
 * gain, the load and the hysteresis offset, and Present moves linearly from From towards it over
 * the settling time on the injected clock. Unzeroed rounds and bounds that value; Code, Reading
 * and SettledCode then subtract the zero shift and clamp to 0..Max. Each setter that moves the
 * target calls StartMove first, so the new move starts where the code stands.
 */
#include "sim/sensor.h"

#include <cmath>

namespace qvcal::sim {

namespace {

// Far outside any code range either way: the clamp gives the end of the scale.
constexpr double kFar = 1e9;

}  // namespace

// The noise amplitude is kept as its absolute value. From and MoveStart are set to the target and
// the present time, so a new sensor reads as settled.
TSensor::TSensor(double ZeroOffset, double Sensitivity, int MaxCode, int NoiseAmplitude,
                 uint32_t NoiseSeed, std::function<TClock::time_point()> NowFn)
    : Zero(ZeroOffset),
      Gain(Sensitivity),
      Max(MaxCode),
      Noise(NoiseAmplitude < 0 ? -NoiseAmplitude : NoiseAmplitude),
      Now(std::move(NowFn)),
      Engine(NoiseSeed) {
  From = Target();
  MoveStart = Now();
}

double TSensor::Target() const {
  return Zero + Gain * LoadValue - Direction * Band / 2.0;
}

// Example: with From 400, target 760, a settling time of 1000 ms and 250 ms elapsed, the result is
// 400 + 360 × 0.25 = 490. If the elapsed time is not positive, the result is From.
double TSensor::Present() const {
  const double target = Target();
  if (Settle.count() <= 0) return target;
  const auto elapsed = Now() - MoveStart;
  if (elapsed >= Settle) return target;
  if (elapsed.count() <= 0) return From;
  const double part = std::chrono::duration<double>(elapsed) / Settle;
  return From + (target - From) * part;
}

void TSensor::StartMove() {
  From = Present();
  if (!std::isfinite(From)) From = Target();
  MoveStart = Now();
}

void TSensor::SetLoad(double Load) {
  StartMove();
  if (Load > LoadValue) Direction = 1;
  if (Load < LoadValue) Direction = -1;
  LoadValue = Load;
}

void TSensor::SetSettleTime(std::chrono::milliseconds Time) {
  StartMove();
  Settle = Time.count() < 0 ? std::chrono::milliseconds(0) : Time;
}

void TSensor::SetHysteresis(int Codes) {
  StartMove();
  Band = Codes < 0 ? -Codes : Codes;
}

// The !(v > -kFar) form also catches NaN, sending it to -kFar, which the clamp then turns into 0.
long long TSensor::Unzeroed() const {
  const double v = Present();
  if (!(v > -kFar)) return static_cast<long long>(-kFar);
  if (v > kFar) return static_cast<long long>(kFar);
  return std::llround(v);
}

int TSensor::Clamp(long long Code) const {
  if (Code < 0) return 0;
  if (Code > Max) return Max;
  return static_cast<int>(Code);
}

int TSensor::Code() const {
  return Clamp(Unzeroed() - Shift);
}

int TSensor::SettledCode() const {
  const double v = Target();
  const long long settled = !(v > -kFar) ? static_cast<long long>(-kFar)
                            : v > kFar   ? static_cast<long long>(kFar)
                                         : std::llround(v);
  return Clamp(settled - Shift);
}

int TSensor::Reading() {
  long long code = Unzeroed() - Shift;
  if (Noise > 0) code += std::uniform_int_distribution<int>(-Noise, Noise)(Engine);
  return Clamp(code);
}

// Picks Shift so that Unzeroed() − Shift equals the rounded zero offset. Example: with the present
// code 1234 and zero 400, Shift is 834 and Code() reads 400.
void TSensor::SetZero() {
  Shift = static_cast<int>(Unzeroed() - std::llround(Zero));
}

}  // namespace qvcal::sim
