// The simulated sensor's settling, hysteresis and noise, on a clock of the test's own, and the
// same seen on the line and through the console.
#include "sim/sensor.h"

#include <gtest/gtest.h>

#include <set>

#include "sim/console.h"
#include "sim/simulator.h"
#include "sim_client.h"

namespace qvcal::sim {
namespace {

using std::chrono::milliseconds;
using test::TSimClient;

class Sensor : public ::testing::Test {
 protected:
  // First-family defaults: 400 + 360 x load.
  TSensor Make(int Noise = 0) {
    return TSensor(400, 360, 4095, Noise, 1, [this] { return Now; });
  }
  TSensor::TClock::time_point Now{std::chrono::seconds(100)};
};

TEST_F(Sensor, aLoadChangeMovesTheCodeInAStraightLineOverTheSettlingTime) {
  TSensor s = Make();
  s.SetSettleTime(milliseconds(1000));
  s.SetLoad(10);  // 400 -> 4000
  EXPECT_EQ(s.Code(), 400);
  EXPECT_EQ(s.SettledCode(), 4000);
  Now += milliseconds(250);
  EXPECT_EQ(s.Code(), 1300);
  // A change on the way starts from where the code stands.
  s.SetLoad(0);
  EXPECT_EQ(s.Code(), 1300);
  Now += milliseconds(500);
  EXPECT_EQ(s.Code(), 850);
  Now += milliseconds(500);
  EXPECT_EQ(s.Code(), 400);
  Now += milliseconds(5000);
  EXPECT_EQ(s.Code(), 400);
  // Without a settling time the code jumps.
  s.SetSettleTime(milliseconds(0));
  s.SetLoad(5);
  EXPECT_EQ(s.Code(), 2200);
}

TEST_F(Sensor, hysteresisDependsOnTheDirectionTheLoadCameFrom) {
  TSensor s = Make();
  s.SetHysteresis(20);
  // At start the load counts as risen.
  EXPECT_EQ(s.Code(), 390);
  struct Step {
    double Load;
    int Code;
  };
  // Up to 5, up to 10, down to 5, the same load again (no direction), up to 6, down to 0.
  for (const Step& step :
       {Step{5, 2190}, Step{10, 3990}, Step{5, 2210}, Step{5, 2210}, Step{6, 2550}, Step{0, 410}}) {
    s.SetLoad(step.Load);
    EXPECT_EQ(s.Code(), step.Code) << "load " << step.Load;
  }
  // The zero set takes the present code, hysteresis included.
  s.SetZero();
  EXPECT_EQ(s.Code(), 400);
}

TEST_F(Sensor, noiseStaysWithinItsAmplitudeAndCanBeSwitched) {
  TSensor s = Make(3);
  s.SetLoad(5);
  std::set<int> seen;
  for (int i = 0; i < 500; ++i) seen.insert(s.Reading());
  EXPECT_GE(*seen.begin(), 2197);
  EXPECT_LE(*seen.rbegin(), 2203);
  EXPECT_GT(seen.size(), 3u);
  s.SetNoise(0);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(s.Reading(), 2200);
}

TEST(SensorConsole, settleHysteresisAndNoiseShowOnTheLine) {
  TSimulator sim{TSimConfig{}};
  ASSERT_TRUE(sim.Start());
  TSimClient client(sim.PortPath());
  const auto code = [&client] {
    const auto r = client.Short(1);
    return r ? static_cast<int>(getU16le(&(*r)[2])) : -1;
  };
  EXPECT_EQ(RunConsoleCommand(sim, "settle 600000").Output, "ok settle 600000\n");
  // The answer names the code the load settles at; the line still reads the old one.
  EXPECT_EQ(RunConsoleCommand(sim, "load 10").Output, "ok load 10 input 4000\n");
  const int first = code();
  EXPECT_GE(first, 400);
  EXPECT_LT(first, 4000);
  EXPECT_GE(code(), first);
  EXPECT_NE(RunConsoleCommand(sim, "status").Output.find(" settle 600000"), std::string::npos);
  // A settling time of 0 ends the move at once.
  EXPECT_EQ(RunConsoleCommand(sim, "settle 0").Output, "ok settle 0\n");
  EXPECT_EQ(code(), 4000);

  EXPECT_EQ(RunConsoleCommand(sim, "hysteresis 30").Output, "ok hysteresis 30\n");
  EXPECT_EQ(code(), 3985);
  RunConsoleCommand(sim, "load 5");
  EXPECT_EQ(code(), 2215);

  EXPECT_EQ(RunConsoleCommand(sim, "noise 2").Output, "ok noise 2\n");
  for (int i = 0; i < 10; ++i) {
    const int c = code();
    EXPECT_GE(c, 2213);
    EXPECT_LE(c, 2217);
  }
  for (const char* bad : {"settle", "settle -1", "settle 1e3", "hysteresis x", "noise 70000",
                          "settle 5 5", "hysteresis 99999999999999999999"}) {
    EXPECT_EQ(RunConsoleCommand(sim, bad).Output.rfind("error: ", 0), 0u) << bad;
  }
}

}  // namespace
}  // namespace qvcal::sim
