// One point's reading under its load: the transmitter's own value until steady, then the
// meter's, each phase at its own pace and with its own time.
#include "cal/steady_point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace qvcal::cal {
namespace {

using namespace std::chrono_literals;
using TPhase = TSteadyPoint::TPhase;
const auto T0 = TSteadyPoint::TClock::time_point{} + 1h;

TSteadyRule Rule(double Spread, std::chrono::milliseconds Timeout = 1000ms) {
  TSteadyRule r;
  r.Count = 3;
  r.Spread = Spread;
  r.Interval = 100ms;
  r.Timeout = Timeout;
  return r;
}

TEST(SteadyPoint, readingsSoonerThanTheIntervalAreNotTakenAndAFailedReadBreaksTheRun) {
  TSteadyPoint p(Rule(2), std::nullopt, T0);
  EXPECT_EQ(p.Own(500, T0), TPhase::Own);
  // Sooner than the interval: not taken, so it cannot make the run steady.
  EXPECT_EQ(p.Own(900, T0 + 50ms), TPhase::Own);
  EXPECT_EQ(p.Own(501, T0 + 100ms), TPhase::Own);
  EXPECT_EQ(p.Own(std::nan(""), T0 + 200ms), TPhase::Own);  // breaks the run of three
  EXPECT_EQ(p.Own(502, T0 + 300ms), TPhase::Own);
  EXPECT_EQ(p.Own(502, T0 + 400ms), TPhase::Own);
  EXPECT_EQ(p.Own(503, T0 + 500ms), TPhase::Steady);
  EXPECT_NEAR(p.OwnValue(), 502.333, 1e-3);
  EXPECT_DOUBLE_EQ(p.ResultValue(), p.OwnValue());
}

TEST(SteadyPoint, theMeterIsReadOnlyOnceTheTransmitterHasSettledAndHasItsOwnTime) {
  TSteadyPoint p(Rule(0.02), Rule(0.01), T0);
  // Meter readings while the output still moves are not taken.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p.Meter(9.0, T0 + i * 100ms), TPhase::Own);
  EXPECT_EQ(p.Own(12.00, T0 + 780ms), TPhase::Own);
  EXPECT_EQ(p.Own(12.01, T0 + 880ms), TPhase::Own);
  // Steady just inside the own phase's time: the meter's phase starts now with a full second.
  EXPECT_EQ(p.Own(12.02, T0 + 990ms), TPhase::Meter);
  EXPECT_NEAR(p.OwnValue(), 12.01, 1e-9);
  EXPECT_EQ(p.Check(T0 + 1980ms), TPhase::Meter);
  EXPECT_EQ(p.Own(3.0, T0 + 1500ms), TPhase::Meter);  // the own value no longer counts
  EXPECT_EQ(p.Meter(12.08, T0 + 1500ms), TPhase::Meter);
  EXPECT_EQ(p.Meter(12.08, T0 + 1600ms), TPhase::Meter);
  EXPECT_EQ(p.Meter(12.09, T0 + 1980ms), TPhase::Steady);
  EXPECT_NEAR(p.ResultValue(), 12.0833, 1e-3);
  EXPECT_NEAR(p.OwnValue(), 12.01, 1e-9);
}

TEST(SteadyPoint, theTimeUpNamesThePhaseItsRuleAndItsReadings) {
  struct TCase {
    bool Settle;  // the own value settles, and the meter then does not
    TPhase In;
    double Spread;
    size_t Recent;
  };
  for (const TCase& c : {TCase{false, TPhase::Own, 2, 3}, TCase{true, TPhase::Meter, 0.01, 3}}) {
    TSteadyPoint p(Rule(2), Rule(0.01, 2000ms), T0);
    auto t = T0;
    for (int i = 0; i < 3 && c.Settle; ++i, t += 100ms) p.Own(100, t);
    for (int i = 0; p.Check(t) != TPhase::TimedOut; ++i, t += 100ms) {
      p.Own(100 + 10 * i, t);
      p.Meter(4 + 0.1 * i, t);
    }
    EXPECT_EQ(p.TimedOutIn(), c.In);
    EXPECT_DOUBLE_EQ(p.Rule().Spread, c.Spread);
    EXPECT_EQ(p.Recent().size(), c.Recent);
    EXPECT_TRUE(p.AnyReading());
    // Nothing brings a timed-out point back.
    EXPECT_EQ(p.Own(100, t), TPhase::TimedOut);
  }
}

TEST(SteadyPoint, theLoopReadsTheSourcesInTurnAndStopsWhereTheyThrow) {
  TSteadyRule fast = Rule(0.5, 5000ms);
  fast.Interval = 1ms;
  int own = 0, meter = 0, pauses = 0;
  TPointSources s;
  s.Own = [&](TSteadyPoint::TClock::time_point) -> std::optional<double> {
    ++own;
    EXPECT_EQ(meter, 0) << "the meter was read before the transmitter settled";
    if (own == 2) return std::nullopt;  // nothing came this time
    return own < 4 ? 50.0 * own : 1000.0;
  };
  s.Meter = [&] {
    ++meter;
    return 12.5;
  };
  s.PauseUntil = [&](TSteadyPoint::TClock::time_point) { ++pauses; };
  TSteadyPoint p(fast, fast, TSteadyPoint::TClock::now());
  ASSERT_EQ(ReadSteadyPoint(p, s), TPhase::Steady);
  EXPECT_EQ(own, 6);  // 50, none, 150, then three of 1000
  EXPECT_EQ(meter, 3);
  EXPECT_DOUBLE_EQ(p.OwnValue(), 1000);
  EXPECT_DOUBLE_EQ(p.ResultValue(), 12.5);

  // A source that ends the run (a meter that failed, Ctrl-C) ends the loop with it.
  s.Meter = []() -> double { throw std::runtime_error("meter failed"); };
  own = meter = 0;
  TSteadyPoint q(fast, fast, TSteadyPoint::TClock::now());
  EXPECT_THROW(ReadSteadyPoint(q, s), std::runtime_error);
  EXPECT_EQ(q.Phase(), TPhase::Meter);

  // A source that gives nothing: the time is up in the own phase.
  s.Own = [](TSteadyPoint::TClock::time_point) -> std::optional<double> { return std::nullopt; };
  TSteadyRule brief = fast;
  brief.Timeout = 20ms;
  TSteadyPoint r(brief, std::nullopt, TSteadyPoint::TClock::now());
  EXPECT_EQ(ReadSteadyPoint(r, s), TPhase::TimedOut);
  EXPECT_EQ(r.TimedOutIn(), TPhase::Own);
  EXPECT_FALSE(r.AnyReading());
}

}  // namespace
}  // namespace qvcal::cal
