// When a reading counts as steady, for guided calibration (input codes) and verification
// (output currents), in qvctl and in the window alike.
//
// The rule: readings are taken one every Interval; the value is steady when the last Count
// readings all lie within Spread of each other (largest minus smallest at most Spread), and
// it is then their mean. Readings that failed (no answer, or an input code of 0, which the
// window takes for a failed read) break the run. A value that is not steady within Timeout of
// the load being applied is not taken.
#pragma once

#include <chrono>
#include <deque>
#include <vector>

namespace qvcal::cal {

struct TSteadyRule {
  int Count = 5;
  double Spread = 0;
  std::chrono::milliseconds Interval{100};
  std::chrono::milliseconds Timeout{30000};
};

// The documented defaults: 5 readings 100 ms apart within 3 input codes (calibrate) or within
// 0.02 mA (verify), at most 30 s.
TSteadyRule DefaultCodeRule();
TSteadyRule DefaultCurrentRule();

// An input code read from the transmitter that stands for a failed read: none came (negative)
// or 0, which the window has always taken for a failed read.
inline bool IsFailedInputCode(int Code) {
  return Code <= 0;
}

class TSteadyTracker {
 public:
  explicit TSteadyTracker(const TSteadyRule& SteadyRule) : Rule(SteadyRule) {}

  // Adds a reading; true when the last Count readings are steady.
  bool Add(double Value);
  // A failed reading: the run starts again.
  void Break() { Window.clear(); }
  bool Steady() const;
  // The mean of the steady readings (of the readings held when not steady).
  double Value() const;
  // The readings held, oldest first (for a message when the time is up).
  std::vector<double> Recent() const { return {Window.begin(), Window.end()}; }

 private:
  TSteadyRule Rule;
  std::deque<double> Window;
};

// One wait for a steady value under one load: the tracker with the rule's time limit, counted
// from Start (when the load was brought on). The caller reads at its own pace (Interval) and
// hands every reading or failed read in with the time it was taken.
class TSteadyWait {
 public:
  using TClock = std::chrono::steady_clock;
  enum class TState { Waiting, Steady, TimedOut };

  TSteadyWait(const TSteadyRule& SteadyRule, TClock::time_point Start)
      : Rule(SteadyRule), Tracker(SteadyRule), Deadline_(Start + SteadyRule.Timeout) {}

  TState Add(double Value, TClock::time_point Now);
  TState Fail(TClock::time_point Now);
  // The state at Now without a new reading (the time may be up).
  TState Check(TClock::time_point Now) const;

  TClock::time_point Deadline() const { return Deadline_; }
  const TSteadyRule& RuleOf() const { return Rule; }
  // The steady value (the mean of the steady readings).
  double Value() const { return Tracker.Value(); }
  std::vector<double> Recent() const { return Tracker.Recent(); }
  // Whether any reading came at all (a transmitter that never answered is another failure
  // than one whose value would not settle).
  bool AnyReading() const { return Readings > 0; }

 private:
  TSteadyRule Rule;
  TSteadyTracker Tracker;
  TClock::time_point Deadline_;
  int Readings = 0;
};

}  // namespace qvcal::cal
