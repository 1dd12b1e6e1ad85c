// The steady rule of calibrate and verify, and the figures of a verification run.
#include <gtest/gtest.h>

#include "cal/steady_reading.h"
#include "cal/verification.h"

namespace qvcal::cal {
namespace {

TEST(SteadyReading, steadyOnlyWhenTheLastCountReadingsLieWithinTheSpread) {
  TSteadyRule rule;
  rule.Count = 3;
  rule.Spread = 2;
  TSteadyTracker t(rule);
  // A move (too far apart), then three within 2 of each other, then one that leaves the band.
  for (double v : {100.0, 200.0, 300.0, 301.0}) EXPECT_FALSE(t.Add(v)) << v;
  EXPECT_TRUE(t.Add(302.0));
  EXPECT_DOUBLE_EQ(t.Value(), 301.0);
  EXPECT_FALSE(t.Add(305.0));
  // A failed reading starts the run again.
  t.Break();
  EXPECT_FALSE(t.Add(305.0));
  EXPECT_FALSE(t.Add(305.0));
  EXPECT_TRUE(t.Add(305.0));
  EXPECT_EQ(t.Recent().size(), 3u);
}

TEST(SteadyReading, currentsConvertedFromWholeCodesCompareAsWritten) {
  TSteadyRule rule = DefaultCurrentRule();
  rule.Count = 2;
  TSteadyTracker t(rule);
  t.Add(12.00);
  EXPECT_TRUE(t.Add(12.02));  // exactly the spread
  EXPECT_FALSE(t.Add(12.05));
}

TEST(SteadyReading, aWaitEndsSteadyOrWhenItsTimeIsUp) {
  using namespace std::chrono_literals;
  TSteadyRule rule;
  rule.Count = 2;
  rule.Spread = 1;
  rule.Timeout = 1000ms;
  const auto t0 = TSteadyWait::TClock::time_point{};
  TSteadyWait wait(rule, t0);
  EXPECT_EQ(wait.Add(10, t0 + 100ms), TSteadyWait::TState::Waiting);
  EXPECT_EQ(wait.Fail(t0 + 200ms), TSteadyWait::TState::Waiting);  // the run starts again
  EXPECT_EQ(wait.Add(11, t0 + 300ms), TSteadyWait::TState::Waiting);
  EXPECT_EQ(wait.Add(11.5, t0 + 400ms), TSteadyWait::TState::Steady);
  EXPECT_DOUBLE_EQ(wait.Value(), 11.25);

  TSteadyWait late(rule, t0);
  EXPECT_FALSE(late.AnyReading());
  EXPECT_EQ(late.Check(t0 + 999ms), TSteadyWait::TState::Waiting);
  EXPECT_EQ(late.Add(10, t0 + 1000ms), TSteadyWait::TState::TimedOut);
  EXPECT_TRUE(late.AnyReading());
  // A steady value in the last reading before the time is up still counts.
  EXPECT_EQ(late.Add(10, t0 + 1001ms), TSteadyWait::TState::Steady);
}

std::vector<TRow> Rows() {
  // 4..20 mA over 0..10 tf: a span of 16 mA.
  std::vector<TRow> rows;
  for (int i = 0; i < 5; ++i) rows.push_back(TRow{2.5 * i, 4.0 + 4.0 * i, -1, i + 1});
  return rows;
}

TEST(Verification, stepsGoUpTheRowsAndBackDownForEachCycle) {
  const auto steps = VerifySteps(3, 2);
  const std::vector<std::pair<TDirection, int>> expected = {{TDirection::Up, 0},
                                                            {TDirection::Up, 1},
                                                            {TDirection::Up, 2},
                                                            {TDirection::Down, 1},
                                                            {TDirection::Down, 0}};
  ASSERT_EQ(steps.size(), 10u);
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].Cycle, static_cast<int>(i / 5) + 1);
    EXPECT_EQ(steps[i].Direction, expected[i % 5].first) << i;
    EXPECT_EQ(steps[i].Row, expected[i % 5].second) << i;
  }
}

TEST(Verification, errorsHysteresisRepeatabilityAndTheVerdict) {
  const auto rows = Rows();
  const auto steps = VerifySteps(5, 2);  // 9 steps a cycle
  // Cycle 1 exact on the way up, 0.08 mA high on the way down; cycle 2 the same but row 2 up
  // reads 0.04 mA low.
  std::vector<double> read;
  for (int cycle = 1; cycle <= 2; ++cycle) {
    for (const auto& s : steps) {
      if (s.Cycle != cycle) continue;
      double v = rows[s.Row].CurrentMa;
      if (s.Direction == TDirection::Down) v += 0.08;
      if (cycle == 2 && s.Direction == TDirection::Up && s.Row == 2) v -= 0.04;
      read.push_back(v);
    }
  }
  TVerifyResult r = EvaluateVerification(rows, steps, read, 0.5, 2);
  EXPECT_DOUBLE_EQ(r.SpanMa, 16.0);
  ASSERT_EQ(r.Points.size(), 18u);
  EXPECT_TRUE(r.Pass);
  EXPECT_EQ(r.FirstFailure(), nullptr);
  EXPECT_NEAR(r.LargestErrorPct, 0.5, 1e-9);  // 0.08 of 16 mA
  ASSERT_TRUE(r.HysteresisPct);
  EXPECT_NEAR(*r.HysteresisPct, 0.75, 1e-9);  // row 2, cycle 2: 0.12 mA
  ASSERT_TRUE(r.RepeatabilityPct);
  EXPECT_NEAR(*r.RepeatabilityPct, 0.25, 1e-9);  // row 2 up: 0.04 mA

  // A tighter tolerance: the first failing point is the first reading on the way down.
  r = EvaluateVerification(rows, steps, read, 0.4, 2);
  EXPECT_FALSE(r.Pass);
  ASSERT_NE(r.FirstFailure(), nullptr);
  EXPECT_EQ(PointName(*r.FirstFailure(), 2), "row 3 (7.50 tf, 16.00 mA), cycle 1 down");
  EXPECT_NEAR(r.FirstFailure()->ErrorMa, 0.08, 1e-9);

  // One cycle: no repeatability; the point's name leaves the cycle out.
  const auto one = VerifySteps(5, 1);
  r = EvaluateVerification(rows, one, std::vector<double>(read.begin(), read.begin() + 9), 0.1, 1);
  EXPECT_FALSE(r.RepeatabilityPct);
  EXPECT_EQ(PointName(*r.FirstFailure(), 1), "row 3 (7.50 tf, 16.00 mA), down");
}

TEST(Verification, negativeErrorsCountBySizeAndTheSpanIsTheRowsOwn) {
  std::vector<TRow> rows = {TRow{0, 0, -1, 1}, TRow{10, 24, -1, 2}};  // 0..24 mA
  const auto steps = VerifySteps(2, 1);                               // up 0, up 1, down 0
  const TVerifyResult r = EvaluateVerification(rows, steps, {0.0, 23.76, 0.12}, 1.0, 1);
  EXPECT_DOUBLE_EQ(r.SpanMa, 24.0);
  EXPECT_NEAR(r.LargestErrorPct, -1.0, 1e-9);
  EXPECT_TRUE(r.Pass);  // exactly at the tolerance
  EXPECT_NEAR(*r.HysteresisPct, 0.5, 1e-9);
}

TEST(Verification, aSessionStepByStepGivesTheFiguresOfTheWholeRunAndItsRecord) {
  const auto rows = Rows();
  TVerifySession run(rows, 1, 0.1, TVerifyRun::AsFound);
  std::vector<double> read;
  while (!run.Done()) {
    const double v = rows[run.Current().Row].CurrentMa + (run.StepIndex() == 6 ? 0.032 : 0.0);
    read.push_back(v);
    const TVerifyPoint p = run.Record(v);
    EXPECT_EQ(p.Pass, run.StepIndex() != 7) << run.StepIndex();  // 0.032 mA is 0.2 % of 16
  }
  EXPECT_THROW(run.Record(4.0), std::logic_error);
  const TVerifyResult r = run.Result();
  const TVerifyResult whole = EvaluateVerification(rows, VerifySteps(5, 1), read, 0.1, 1);
  EXPECT_FALSE(r.Pass);
  EXPECT_DOUBLE_EQ(r.LargestErrorPct, whole.LargestErrorPct);

  const journal::TJson json = VerificationJson(r, run.Run());
  EXPECT_EQ(json["run"], "as-found");
  EXPECT_EQ(json["points"].size(), 9u);
  EXPECT_EQ(json["points"][6]["direction"], "down");
  EXPECT_EQ(json["points"][6]["error_pct"], 0.2);
  EXPECT_EQ(json["points"][6]["pass"], false);
  EXPECT_EQ(json["repeatability_pct"], nullptr);
  EXPECT_EQ(json["pass"], false);

  // No span, too few rows or no cycle: no session.
  EXPECT_THROW(TVerifySession({TRow{0, 4}, TRow{1, 4}}, 1, 0.1, TVerifyRun::AsLeft),
               std::invalid_argument);
  EXPECT_THROW(TVerifySession({TRow{0, 4}}, 1, 0.1, TVerifyRun::AsLeft), std::invalid_argument);
  EXPECT_THROW(TVerifySession(rows, 0, 0.1, TVerifyRun::AsLeft), std::invalid_argument);
}

}  // namespace
}  // namespace qvcal::cal
