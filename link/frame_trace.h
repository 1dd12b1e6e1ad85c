// The frame trace: every frame sent and received on any link, with its check verdict, and the
// links' events, one line each, for service work (QVCAL_TRACE in the window, qvctl --trace).
//
//   2026-12-16T10:40:01.123456 O c0...c1 port=/dev/pts/3 cmd=8 sum=ok
//   2026-12-16T10:40:01.125002 I c0...c1 port=/dev/pts/3 cmd=8 sum=bad
//   2026-12-16T10:40:01.300000 - port=/dev/pts/3 time-out cmd=9 after 100 ms
//
// Time (UTC, microseconds), direction (O sent, I received, - an event), the frame as on the
// wire in hex, then the port, the command and the verdict of the framing's check. The frame
// lines are what text2pcap's regex mode reads (time, dir and data groups).
//
// Off, a link pays one atomic load per frame. On, the caller formats its line and hands it to
// a queue; a writer thread of the trace's own writes it out, so a reader thread never waits
// for the disk. A queue that a slow disk lets grow past its bound drops lines and says how
// many.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace qvcal {

class TFrameTrace {
 public:
  // True while a trace is being written.
  static bool On() { return Enabled.load(std::memory_order_relaxed); }
  // Starts the trace into Path ("-": standard error); "" when started, else why not.
  static std::string Start(const std::string& Path);
  // Writes out what is queued and ends the trace.
  static void Stop();

  // A frame, start and end byte included, in the link's framing mode. Pending: the command
  // whose reply is awaited (-1: none), named for replies that carry no command.
  static void Frame(char Direction, const std::string& Port, const uint8_t* Wire, int Len,
                    uint8_t FramingMode, int Pending = -1);
  static void Event(const std::string& Port, const std::string& Text);

  // The verdict part of a frame line ("cmd=8 sum=ok"), for tests.
  static std::string Verdict(char Direction, const uint8_t* Wire, int Len, uint8_t FramingMode,
                             int Pending);

 private:
  static void Push(std::string Line);
  static std::atomic<bool> Enabled;
};

}  // namespace qvcal
