// The reading of one point under its load, as calibrate, verify and the window's verification
// take it: the transmitter's own value (its input code, or its output current) is read until
// it is steady; with a reference meter the meter is then read until its reading is steady too.
// The meter is read only once the transmitter has settled: what it read while the output
// still moved says nothing about the point.
//
// In each phase one reading counts every Interval of that phase's rule, however often
// readings come (a caller that reads at its own pace asks Due()), and each phase has its
// rule's time limit from its own start. A failed reading (NaN) breaks the run of readings.
//
// TSteadyPoint is the rule, fed by whoever has the readings (the window from its live values
// and meter poller); ReadSteadyPoint is the loop for a caller that can block on its sources.
#pragma once

#include <functional>
#include <optional>

#include "cal/steady_reading.h"

namespace qvcal::cal {

class TSteadyPoint {
 public:
  using TClock = TSteadyWait::TClock;
  enum class TPhase { Own, Meter, Steady, TimedOut };

  // MeterRule: the rule of the meter's phase, or none when the run has no meter.
  TSteadyPoint(const TSteadyRule& OwnRule, std::optional<TSteadyRule> MeterRule,
               TClock::time_point Start);

  TPhase Phase() const { return Phase_; }
  bool WithMeter() const { return MeterRule.has_value(); }
  // A reading of the transmitter's own value taken at Now (NaN: a failed read). Not taken
  // outside the own phase, nor sooner than Interval after the one taken before.
  TPhase Own(double Value, TClock::time_point Now);
  // A reading of the meter in mA taken at Now, on the same terms in the meter's phase.
  TPhase Meter(double Ma, TClock::time_point Now);
  // The phase at Now without a reading (the time may be up).
  TPhase Check(TClock::time_point Now);

  // When the current phase takes its next reading, and when its time is up.
  TClock::time_point Due() const;
  TClock::time_point Deadline() const { return Wait.Deadline(); }
  // The rule of the current phase (of the phase that timed out).
  const TSteadyRule& Rule() const { return Wait.RuleOf(); }
  // For the message when the time is up: the phase that timed out, its last readings, and
  // whether any reading came in it.
  TPhase TimedOutIn() const { return TimedOutIn_; }
  std::vector<double> Recent() const { return Wait.Recent(); }
  bool AnyReading() const { return Wait.AnyReading(); }

  // Once steady: the transmitter's own steady value, and the point's result (the meter's
  // steady reading with a meter, the own value without).
  double OwnValue() const { return OwnValue_; }
  double ResultValue() const { return ResultValue_; }

 private:
  TPhase Take(double Value, TClock::time_point Now);

  TSteadyRule OwnRule;
  std::optional<TSteadyRule> MeterRule;
  TSteadyWait Wait;
  TPhase Phase_ = TPhase::Own;
  TPhase TimedOutIn_ = TPhase::Own;
  std::optional<TClock::time_point> LastTaken;
  double OwnValue_ = 0;
  double ResultValue_ = 0;
};

// The sources of a blocking caller. Own: the transmitter's next reading, waited for until
// Deadline at most; none when none came in time, NaN for a failed read. Meter: one reading of
// the meter in mA (it ends the run by throwing when the meter cannot give one). PauseUntil:
// waits until then (and throws to stop the run: Ctrl-C, a lost link).
struct TPointSources {
  std::function<std::optional<double>(TSteadyPoint::TClock::time_point Deadline)> Own;
  std::function<double()> Meter;
  std::function<void(TSteadyPoint::TClock::time_point)> PauseUntil;
};

// Reads Point from Sources until it is steady or its time is up; the phase it ended in.
TSteadyPoint::TPhase ReadSteadyPoint(TSteadyPoint& Point, const TPointSources& Sources);

}  // namespace qvcal::cal
