// Test fixtures shared by every subsystem's tests (library qv_test_support):
//
//   TPty         a real pseudo-terminal pair. The code under test opens SlavePath(); the test
//                plays the device on the master side. The fixture keeps its own slave
//                descriptor open, so the master never sees a hang-up when the tool closes its
//                side; HangUp() closes the master, which is an unplug for the tool.
//   TFrameStream a stream decoder for the master side: feed received bytes in any chunking,
//                take out whole frames (the unstuffed packets) in order.
//   TResponder   a thread serving the master side: every received frame goes to a handler,
//                whose result is written back verbatim (wrap packets with qvcal::EncodeFrame,
//                or return any bytes at all, broken ones included). It also records the raw
//                bytes and packets it received.
//   WaitFor      waits for a condition with a deadline (for conditions that have no event).
//
// Example:
//   qvcal::test::TPty pty;
//   qvcal::test::TResponder dev(pty, [](const qvcal::Bytes& req) {
//     return qvcal::EncodeFrame(qvcal::Bytes{0xFF, req[1], 0x00, ...});
//   });
//   link.Open(pty.SlavePath(), 115200);
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/frame_codec.h"

namespace qvcal::test {

using TClock = std::chrono::steady_clock;

// Polls Pred every millisecond until it holds or Deadline passes; returns its last value.
template <class TPred>
bool WaitFor(TPred Pred, TClock::time_point Deadline) {
  while (!Pred()) {
    if (TClock::now() >= Deadline) return Pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
template <class TPred>
bool WaitFor(TPred Pred, std::chrono::milliseconds Timeout = std::chrono::seconds(10)) {
  return WaitFor(std::move(Pred), TClock::now() + Timeout);
}

class TPty {
 public:
  // Opens the pair; aborts the test program when the system has no pseudo-terminals.
  TPty();
  ~TPty();
  TPty(const TPty&) = delete;
  TPty& operator=(const TPty&) = delete;

  const std::string& SlavePath() const { return Slave; }
  int MasterFd() const { return Master; }
  bool MasterOpen() const { return Master >= 0; }

  // Writes all bytes to the master before the deadline; false on error or time-out.
  bool Write(const uint8_t* Data, size_t Count,
             std::chrono::milliseconds Timeout = std::chrono::seconds(10));
  bool Write(const Bytes& Data, std::chrono::milliseconds Timeout = std::chrono::seconds(10)) {
    return Write(Data.data(), Data.size(), Timeout);
  }
  // Writes each chunk and, before the next, waits until the tool's side has read it all, so
  // that each chunk reaches the tool's reader as (at most) one read. Needs a reading tool.
  bool WriteChunks(const std::vector<Bytes>& Chunks,
                   std::chrono::milliseconds Timeout = std::chrono::seconds(10));
  // Bytes written to the master that the tool's side has not read yet.
  int SlaveUnread() const;
  // Reads until Count bytes have come or Timeout passes; returns what came.
  Bytes Read(size_t Count, std::chrono::milliseconds Timeout = std::chrono::seconds(10));
  // Returns whatever arrives within Window (for checking that nothing arrives).
  Bytes ReadFor(std::chrono::milliseconds Window);
  // Reads byte by byte until one whole frame has come (nothing past it is consumed); returns
  // its unstuffed packet, empty on time-out.
  Bytes ReadFrame(std::chrono::milliseconds Timeout = std::chrono::seconds(10));

  // Closes the master: the tool's side sees a hang-up. Stop a TResponder on this pair first.
  void HangUp();

 private:
  int Master = -1;
  int SlaveKeep = -1;
  std::string Slave;
};

class TFrameStream {
 public:
  // Feeds received bytes; completed frames are queued. Bytes outside frames are skipped.
  void Feed(const uint8_t* Data, size_t Count);
  bool HasFrame() const { return !Frames.empty(); }
  // The oldest completed frame's packet (unstuffed); empty when none.
  Bytes Take();

 private:
  bool Collecting = false;
  Bytes Current;
  std::vector<Bytes> Frames;
};

class TResponder {
 public:
  // Returns the bytes to write back for one received packet (empty: stay silent).
  using THandler = std::function<Bytes(const Bytes& Packet)>;

  TResponder(TPty& Pty, THandler Handler);
  ~TResponder();  // stops and joins the thread
  TResponder(const TResponder&) = delete;
  TResponder& operator=(const TResponder&) = delete;

  void Stop();
  size_t RequestCount() const { return Requests.load(); }
  std::vector<Bytes> Packets() const;  // every packet received, in order
  Bytes Raw() const;                   // every byte received on the master

 private:
  void Run();

  TPty& Pty;
  THandler Handler;
  int Wake[2] = {-1, -1};
  std::atomic<size_t> Requests{0};
  mutable std::mutex Lock;  // guards ReceivedPackets and ReceivedRaw
  std::vector<Bytes> ReceivedPackets;
  Bytes ReceivedRaw;
  std::thread Thread;
};

}  // namespace qvcal::test
