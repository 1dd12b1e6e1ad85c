// The analogue output stage of a simulated transmitter: the loop current it drives for the
// output its table gives, with the errors of a real stage. The loop follows the input code,
// so it settles after a load change as the code does (the sensor's settling time).
//
//   first family:  output code 0..65535 across the range: 0..24 mA (code x 24 / 65535) or
//                  4..20 mA (code x 16 / 65535 + 4)
//   second family: the current the table assigns to the input code (0 is 4 mA, 1625.6 output
//                  codes per mA)
//   loop current = ideal x (1 + gain error / 100) + offset, plus uniform noise of +-N uA.
// Not thread-safe: the simulator guards it with its state lock.
#pragma once

#include <cstdint>
#include <random>

#include "sim/simulator.h"

namespace qvcal::sim {

double Family1IdealMa(int OutputCode, bool Range24);
double Family2IdealMa(const TTable2Image& Image, int InputCode);

class TAnalogueOutput {
 public:
  explicit TAnalogueOutput(uint32_t NoiseSeed) : Engine(NoiseSeed) {}

  double OffsetMa = 0;
  double GainErrorPct = 0;
  double NoiseUa = 0;

  // The loop current for the ideal one, errors and fresh noise added.
  double Loop(double IdealMa);

 private:
  std::mt19937 Engine;
};

}  // namespace qvcal::sim
