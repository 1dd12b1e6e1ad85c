/*
 * Cuts the bytes a platform channel delivers into lines. ReadLine keeps whatever arrived past one
 * line in Pending for the next call, and refuses a line over kMaxLineBytes by skipping to its end.
 */
#include "meter/meter_channel.h"

namespace qvcal::meter {

bool TMeterChannel::WriteLine(const std::string& Line) {
  const std::string text = Line + "\n";
  return WriteAll(text.data(), text.size());
}

TLineStatus TMeterChannel::ReadLine(std::string& Line, std::chrono::milliseconds Timeout) {
  using TClock = std::chrono::steady_clock;
  const auto deadline = TClock::now() + Timeout;
  for (;;) {
    const size_t end = Pending.find('\n');
    if (end != std::string::npos) {
      const bool skipped = SkipToEnd;
      Line = Pending.substr(0, end);
      Pending.erase(0, end + 1);
      SkipToEnd = false;
      if (skipped) return TLineStatus::TooLong;
      if (!Line.empty() && Line.back() == '\r') Line.pop_back();
      return TLineStatus::Ok;
    }
    // Past the limit with no newline, the buffer is dropped and SkipToEnd is set. The rest of that
    // line is then cleared as it arrives, and its newline yields TooLong.
    if (Pending.size() > kMaxLineBytes) {
      Pending.clear();
      SkipToEnd = true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
    if (left.count() <= 0) return SkipToEnd ? TLineStatus::TooLong : TLineStatus::TimedOut;
    char buffer[512];
    const int n = ReadSome(buffer, sizeof buffer, left);
    if (n < 0) return TLineStatus::Closed;
    Pending.append(buffer, static_cast<size_t>(n));
  }
}

void TMeterChannel::Discard() {
  char buffer[512];
  while (ReadSome(buffer, sizeof buffer, std::chrono::milliseconds(0)) > 0) {
  }
  Pending.clear();
  SkipToEnd = false;
}

}  // namespace qvcal::meter
