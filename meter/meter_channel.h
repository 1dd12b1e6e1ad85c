// A line-oriented byte channel to an instrument: a serial line or a TCP socket. The lines are
// cut here; each platform's file (meter_channel_posix.cpp, meter_channel_win32.cpp) only moves
// bytes.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace qvcal::meter {

// An answer longer than this is no SCPI answer of a meter: it is refused, never buffered on.
inline constexpr size_t kMaxLineBytes = 4096;

enum class TLineStatus { Ok, TimedOut, TooLong, Closed };

class TMeterChannel {
 public:
  virtual ~TMeterChannel() = default;
  // Sends Line and "\n"; false when the channel is gone.
  bool WriteLine(const std::string& Line);
  // The next line (without "\r\n" or "\n") within Timeout. After TooLong the rest of that
  // line is dropped as it arrives.
  TLineStatus ReadLine(std::string& Line, std::chrono::milliseconds Timeout);
  // Drops whatever arrived unasked (a late answer to an earlier question).
  void Discard();

 protected:
  // Bytes received within Timeout: the count (> 0), 0 for none in time, -1 when the channel is
  // gone.
  virtual int ReadSome(char* Buffer, size_t Size, std::chrono::milliseconds Timeout) = 0;
  virtual bool WriteAll(const char* Data, size_t Size) = 0;

 private:
  std::string Pending;
  bool SkipToEnd = false;  // inside a line too long to keep
};

std::unique_ptr<TMeterChannel> OpenSerialChannel(const std::string& Port, int Baud,
                                                 std::string& Error);
std::unique_ptr<TMeterChannel> OpenTcpChannel(const std::string& Host, int Port,
                                              std::chrono::milliseconds Timeout,
                                              std::string& Error);

}  // namespace qvcal::meter
