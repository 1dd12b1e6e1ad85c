// A moment as UTC calendar fields: the journal's times and ids, the frame trace's stamps and the
// backup files' names are all written in UTC, whatever the machine's time zone.
#pragma once

#include <chrono>

namespace qvcal {

struct TUtcTime {
  int Year = 1970, Month = 1, Day = 1;  // Month 1..12, Day 1..31
  int Hour = 0, Minute = 0, Second = 0;
  int Microsecond = 0;  // 0..999999
};

TUtcTime UtcTimeOf(std::chrono::system_clock::time_point Moment);

}  // namespace qvcal
