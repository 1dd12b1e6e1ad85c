// The parts of the serial port that are the same on every platform.
#include "link/rs_level.h"

#include <algorithm>
#include <cstdint>

namespace qvcal {

namespace {

constexpr int kBitsPerByte = 10;  // 8N1: start bit, 8 data bits, stop bit

}  // namespace

int TRSLevel::WriteDeadlineMs(int Count, int BaudRate) {
  const int64_t rate = std::max(BaudRate, 1);
  // Twice the wire time of one byte, in whole milliseconds (at least 1).
  const int64_t perByteMs = std::max<int64_t>(1, (2 * kBitsPerByte * 1000 + rate - 1) / rate);
  const int64_t total = kWriteStallMs + perByteMs * std::max(Count, 0);
  return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
}

}  // namespace qvcal
