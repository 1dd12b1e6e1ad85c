/*
 * Splits a system-clock moment into UTC calendar fields. Microseconds since the epoch are divided
 * into whole seconds, gmtime_r (gmtime_s on Windows) converts those seconds, and the remainder
 * becomes Microsecond.
 */
#include "base/utc_time.h"

#include <ctime>

namespace qvcal {

TUtcTime UtcTimeOf(const std::chrono::system_clock::time_point Moment) {
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(Moment.time_since_epoch()).count();
  // Whole seconds rounded down, so that a moment before 1970 keeps a positive fraction.
  long long secs = us / 1000000;
  long long frac = us % 1000000;
  // For example, -1.5 s is -1500000 us. That gives secs -1 and frac -500000, which become secs -2
  // and frac 500000.
  if (frac < 0) {
    frac += 1000000;
    --secs;
  }
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  TUtcTime out;
  out.Year = tm.tm_year + 1900;
  out.Month = tm.tm_mon + 1;
  out.Day = tm.tm_mday;
  out.Hour = tm.tm_hour;
  out.Minute = tm.tm_min;
  out.Second = tm.tm_sec;
  out.Microsecond = static_cast<int>(frac);
  return out;
}

}  // namespace qvcal
