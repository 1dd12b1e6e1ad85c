/*
 * Moves one point through its phases. Own and Meter accept a reading only in their own phase and
 * pass it to Take, which paces readings by the current rule's Interval and feeds the single
 * TSteadyWait. A steady own value either replaces that wait with a fresh one for the meter or ends
 * the point, and a steady meter value ends it too. Check turns a waiting phase into TimedOut once
 * its deadline passes. ReadSteadyPoint loops on a blocking caller's sources until one of the two
 * end phases.
 */
#include "cal/steady_point.h"

#include <algorithm>
#include <cmath>

namespace qvcal::cal {

TSteadyPoint::TSteadyPoint(const TSteadyRule& OwnRule_, std::optional<TSteadyRule> MeterRule_,
                           TClock::time_point Start)
    : OwnRule(OwnRule_), MeterRule(MeterRule_), Wait(OwnRule_, Start) {}

TSteadyPoint::TClock::time_point TSteadyPoint::Due() const {
  // Before a phase's first reading Due is the clock's minimum, so that reading is taken at once;
  // after it, Due is the last taken time plus Interval (taken at 1.00 s with 100 ms: due at 1.10
  // s).
  return LastTaken ? *LastTaken + Wait.RuleOf().Interval : TClock::time_point::min();
}

TSteadyPoint::TPhase TSteadyPoint::Own(double Value, TClock::time_point Now) {
  if (Phase_ != TPhase::Own) return Phase_;
  return Take(Value, Now);
}

TSteadyPoint::TPhase TSteadyPoint::Meter(double Ma, TClock::time_point Now) {
  if (Phase_ != TPhase::Meter) return Phase_;
  return Take(Ma, Now);
}

TSteadyPoint::TPhase TSteadyPoint::Take(double Value, TClock::time_point Now) {
  // An early reading is dropped, not held for later.
  if (Now < Due()) return Check(Now);
  LastTaken = Now;
  const TSteadyWait::TState state = std::isnan(Value) ? Wait.Fail(Now) : Wait.Add(Value, Now);
  if (state != TSteadyWait::TState::Steady) return Check(Now);
  ResultValue_ = Wait.Value();
  if (Phase_ == TPhase::Own) {
    OwnValue_ = ResultValue_;
    if (MeterRule) {
      // The meter's phase starts now, with its own time and its own run of readings.
      Phase_ = TPhase::Meter;
      Wait = TSteadyWait(*MeterRule, Now);
      LastTaken.reset();
      return Phase_;
    }
  }
  Phase_ = TPhase::Steady;
  return Phase_;
}

TSteadyPoint::TPhase TSteadyPoint::Check(TClock::time_point Now) {
  if (Phase_ == TPhase::Steady || Phase_ == TPhase::TimedOut) return Phase_;
  if (Wait.Check(Now) == TSteadyWait::TState::TimedOut) {
    TimedOutIn_ = Phase_;
    Phase_ = TPhase::TimedOut;
  }
  return Phase_;
}

TSteadyPoint::TPhase ReadSteadyPoint(TSteadyPoint& Point, const TPointSources& Sources) {
  using TPhase = TSteadyPoint::TPhase;
  for (;;) {
    const TPhase phase = Point.Phase();
    if (phase == TPhase::Steady || phase == TPhase::TimedOut) return phase;
    const auto due = Point.Due();
    if (due > TSteadyPoint::TClock::now()) {
      // Not yet due: a reading now would not be taken.
      Sources.PauseUntil(std::min(due, Point.Deadline()));
      Point.Check(TSteadyPoint::TClock::now());
      continue;
    }
    if (phase == TPhase::Own) {
      const std::optional<double> value = Sources.Own(Point.Deadline());
      if (value) {
        Point.Own(*value, TSteadyPoint::TClock::now());
      } else {
        Point.Check(TSteadyPoint::TClock::now());
      }
    } else {
      const double ma = Sources.Meter();
      Point.Meter(ma, TSteadyPoint::TClock::now());
    }
  }
}

}  // namespace qvcal::cal
