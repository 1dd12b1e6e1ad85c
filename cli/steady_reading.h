// When a reading counts as steady, for calibrate (input codes) and verify (output currents).
//
// The rule: readings are taken one every Interval; the value is steady when the last Count
// readings all lie within Spread of each other (largest minus smallest at most Spread), and
// it is then their mean. Readings that failed (no answer, or an input code of 0, which the
// window takes for a failed read) break the run. A value that is not steady within Timeout of
// the load being applied is not taken.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

namespace qvcal::cli {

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

class TSteadyTracker {
 public:
  explicit TSteadyTracker(const TSteadyRule& Rule) : Rule(Rule) {}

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

}  // namespace qvcal::cli
