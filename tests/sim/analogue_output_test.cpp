// The simulated transmitter's loop current: the output its table gives, through a stage with
// the offset, gain error and noise set, as the console sets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sim/console.h"
#include "sim/meter_sim.h"
#include "sim/simulator.h"

namespace qvcal::sim {
namespace {

TEST(AnalogueOutput, followsTheTableThroughTheStageErrors) {
  struct TCase {
    int Family;
    bool Range24;
    double Load;
    double OffsetMa;
    double GainPct;
    double IdealMa;
    double LoopMa;
  };
  // Second family, default table: load 5 is input code 10500, 12 mA; load 10 is 20 mA.
  // First family without a table: the output code spans the input range linearly; load 10 is
  // input code 4000 of 4095.
  const double code1 = std::round(4000 * 65535.0 / 4095.0);
  const TCase cases[] = {
      {2, true, 5, 0, 0, 12.0, 12.0},
      {2, true, 10, 0, 0.5, 20.0, 20.1},
      {2, true, 0, -0.05, 0, 4.0, 3.95},  // load 0 is input code 1000, the 4 mA point
      {1, true, 10, 0, 0, code1 * 24 / 65535, code1 * 24 / 65535},
      {1, false, 10, 0.01, -1, code1 * 16 / 65535 + 4, (code1 * 16 / 65535 + 4) * 0.99 + 0.01},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("family " + std::to_string(c.Family) + " load " + std::to_string(c.Load));
    TSimConfig config;
    config.Family = c.Family;
    config.Load = c.Load;
    config.OutputRange24 = c.Range24;
    config.LoopOffsetMa = c.OffsetMa;
    config.LoopGainErrorPct = c.GainPct;
    TSimulator sim(config);
    EXPECT_NEAR(sim.IdealLoopCurrentMa(), c.IdealMa, 1e-3);
    EXPECT_NEAR(sim.LoopCurrentMa(), c.LoopMa, 1e-3);
  }
}

TEST(AnalogueOutput, noiseStaysWithinItsBandAndRepeatsForASeed) {
  const auto readings = [](uint32_t Seed) {
    TSimConfig config;
    config.Family = 2;
    config.Load = 5;
    config.LoopNoiseUa = 3;
    config.NoiseSeed = Seed;
    TSimulator sim(config);
    std::vector<double> r;
    for (int i = 0; i < 200; ++i) r.push_back(sim.LoopCurrentMa());
    return r;
  };
  const std::vector<double> a = readings(7);
  EXPECT_EQ(a, readings(7));
  const auto [low, high] = std::minmax_element(a.begin(), a.end());
  EXPECT_GE(*low, 12.0 - 0.003);
  EXPECT_LE(*high, 12.0 + 0.003);
  EXPECT_GT(*high - *low, 0.003);  // it does move
}

TEST(AnalogueOutput, theConsoleSetsTheStageAndTheMeter) {
  TSimConfig config;
  config.Family = 2;
  config.Load = 5;
  TSimulator sim(config);
  TMeterSim meter([&sim] { return sim.LoopCurrentMa(); });
  struct TCase {
    const char* Line;
    const char* Answer;
  };
  const TCase cases[] = {
      {"loop gain 0.5", "ok loop gain 0.5 %\n"},
      {"loop offset -0.01", "ok loop offset -0.01 mA\n"},
      {"loop", "ok loop 12.0500 mA ideal 12.0000 mA\n"},
      {"loop noise -1", "error: loop [offset MA | gain PCT | noise UA]\n"},
      {"meter fault garbage on", "ok meter fault garbage on\n"},
      {"meter delay 250", "ok meter delay 250\n"},
      {"meter ident ACME,DMM-7,X1,2.0", "ok meter ident\n"},
      {"meter fault smoke on", nullptr},
  };
  for (const TCase& c : cases) {
    const TConsoleResult r = RunConsoleCommand(sim, c.Line, &meter);
    if (c.Answer) {
      EXPECT_EQ(r.Output, c.Answer) << c.Line;
    } else {
      EXPECT_EQ(r.Output.rfind("error:", 0), 0u) << c.Line;
    }
  }
  EXPECT_NEAR(sim.LoopCurrentMa(), 12.05, 1e-9);
  EXPECT_TRUE(meter.FaultOn(TMeterFault::Garbage));
  EXPECT_NE(meter.StatusText().find("ACME,DMM-7,X1,2.0"), std::string::npos);
  EXPECT_NE(meter.StatusText().find("delay=250"), std::string::npos);
  EXPECT_EQ(RunConsoleCommand(sim, "meter status").Output.rfind("error: no meter", 0), 0u);
}

}  // namespace
}  // namespace qvcal::sim
