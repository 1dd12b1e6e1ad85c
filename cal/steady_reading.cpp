/*
 * Implements the rule: TSteadyTracker keeps the last Count readings in a sliding window, and
 * TSteadyWait adds a count of readings and a deadline fixed when it is made.
 */
#include "cal/steady_reading.h"

#include <algorithm>
#include <numeric>

namespace qvcal::cal {

TSteadyRule DefaultCodeRule() {
  TSteadyRule r;
  r.Spread = 3;
  return r;
}

TSteadyRule DefaultCurrentRule() {
  TSteadyRule r;
  r.Spread = 0.02;
  return r;
}

bool TSteadyTracker::Add(double Value) {
  Window.push_back(Value);
  while (Window.size() > static_cast<size_t>(std::max(Rule.Count, 1))) Window.pop_front();
  return Steady();
}

bool TSteadyTracker::Steady() const {
  if (Window.size() < static_cast<size_t>(std::max(Rule.Count, 1))) return false;
  const auto [low, high] = std::minmax_element(Window.begin(), Window.end());
  // A hair of slack, so that readings in mA converted from whole codes compare as written.
  return *high - *low <= Rule.Spread + 1e-9;
}

double TSteadyTracker::Value() const {
  if (Window.empty()) return 0;
  return std::accumulate(Window.begin(), Window.end(), 0.0) / static_cast<double>(Window.size());
}

TSteadyWait::TState TSteadyWait::Add(double Value, TClock::time_point Now) {
  ++Readings;
  if (Tracker.Add(Value)) return TState::Steady;
  return Check(Now);
}

TSteadyWait::TState TSteadyWait::Fail(TClock::time_point Now) {
  Tracker.Break();
  return Check(Now);
}

TSteadyWait::TState TSteadyWait::Check(TClock::time_point Now) const {
  // Steadiness is checked before the deadline, so a window that is steady still counts after the
  // time is up.
  if (Tracker.Steady()) return TState::Steady;
  return Now >= Deadline_ ? TState::TimedOut : TState::Waiting;
}

}  // namespace qvcal::cal
