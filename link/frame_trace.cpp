/*
 * Runs the frame trace: Start opens the output and starts one writer thread, Frame and Event
 * format lines that Push queues, and Stop drains the queue, joins the thread and closes the
 * output. The queue, counters and thread live in one function-local TWriter, shared by every
 * caller under its mutex. Enabled only spares callers the formatting, while Push checks Running
 * and Stopping itself, so a line pushed before Start or after Stop begins is thrown away.
 */
#include "link/frame_trace.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "base/utc_time.h"
#include "link/frame_codec.h"

namespace qvcal {

std::atomic<bool> TFrameTrace::Enabled{false};

namespace {

// Past this bound Push counts a line in Dropped instead of queueing it.
constexpr size_t kMaxQueued = 100000;

struct TWriter {
  std::mutex Mutex;
  std::condition_variable Changed;
  std::deque<std::string> Queue;
  uint64_t Dropped = 0;
  bool Running = false;
  bool Stopping = false;
  std::FILE* Out = nullptr;
  bool OwnsOut = false;
  std::thread Thread;

  void Run() {
    std::unique_lock<std::mutex> l(Mutex);
    for (;;) {
      // A pending drop count also wakes the writer, so the report of dropped lines is written.
      Changed.wait(l, [&] { return Stopping || !Queue.empty() || Dropped > 0; });
      std::deque<std::string> batch;
      // The whole batch is taken under the lock and written without it, so Push never waits for
      // the disk.
      batch.swap(Queue);
      const uint64_t dropped = std::exchange(Dropped, 0);
      const bool stop = Stopping;
      l.unlock();
      for (const auto& line : batch) std::fputs(line.c_str(), Out);
      if (dropped)
        std::fprintf(Out, "- trace: %llu lines dropped (the disk fell behind)\n",
                     static_cast<unsigned long long>(dropped));
      std::fflush(Out);
      l.lock();
      // Stops only once a final pass has found the queue empty.
      if (stop && Queue.empty()) return;
    }
  }
};

TWriter& Writer() {
  static TWriter w;
  return w;
}

std::string Now() {
  const TUtcTime t = UtcTimeOf(std::chrono::system_clock::now());
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06d", t.Year, t.Month, t.Day,
                t.Hour, t.Minute, t.Second, t.Microsecond);
  return buf;
}

}  // namespace

std::string TFrameTrace::Start(const std::string& Path) {
  TWriter& w = Writer();
  std::lock_guard<std::mutex> l(w.Mutex);
  // A second Start while running reports success and keeps the first output.
  if (w.Running) return "";
  if (Path == "-") {
    w.Out = stderr;
    w.OwnsOut = false;
  } else {
    w.Out = std::fopen(Path.c_str(), "a");
    if (!w.Out) return "the trace file " + Path + " cannot be opened";
    w.OwnsOut = true;
  }
  w.Stopping = false;
  w.Running = true;
  w.Thread = std::thread([&w] { w.Run(); });
  Enabled.store(true, std::memory_order_relaxed);
  return "";
}

void TFrameTrace::Stop() {
  TWriter& w = Writer();
  {
    std::lock_guard<std::mutex> l(w.Mutex);
    if (!w.Running) return;
    // Enabled is cleared first so that links stop formatting lines, and Stopping, set under the
    // lock, makes Push refuse more lines.
    Enabled.store(false, std::memory_order_relaxed);
    w.Stopping = true;
  }
  w.Changed.notify_all();
  // The join happens outside the lock because Run needs the mutex to finish its last pass.
  w.Thread.join();
  std::lock_guard<std::mutex> l(w.Mutex);
  // Standard error is not owned, so it is left open.
  if (w.OwnsOut) std::fclose(w.Out);
  w.Out = nullptr;
  w.Running = false;
}

void TFrameTrace::Push(std::string Line) {
  TWriter& w = Writer();
  {
    std::lock_guard<std::mutex> l(w.Mutex);
    if (!w.Running || w.Stopping) return;
    if (w.Queue.size() >= kMaxQueued) {
      ++w.Dropped;
    } else {
      w.Queue.push_back(std::move(Line));
    }
  }
  w.Changed.notify_one();
}

std::string TFrameTrace::Verdict(char Direction, const uint8_t* Wire, int Len, uint8_t FramingMode,
                                 int Pending) {
  uint8_t decoded[kLinkBufferSize];
  int n = kLinkBufferCapacity;
  if (Len < 3 || Wire[0] != kFrameStart || Wire[Len - 1] != kFrameEnd ||
      !UnstuffBytes(Wire + 1, Len - 2, decoded, n)) {
    return "undecodable";
  }
  const bool sumOk = n >= 2 && SumCheck(decoded, n, 0);
  // Seven bytes is a five-byte packet plus its two CRC bytes, the same minimum as the receiver.
  const bool crcOk = n >= 7 && CrcValid(decoded, n);
  const auto cmd = [](int C) { return C < 0 ? std::string("cmd=-") : "cmd=" + std::to_string(C); };
  if (FramingMode == 0 || FramingMode == 1) {
    return cmd(n >= 2 ? decoded[1] : -1) + (sumOk ? " sum=ok" : " sum=bad");
  }
  if (FramingMode == 2) {
    // Requests carry their command after the header; replies answer the pending one.
    return cmd(Direction == 'O' ? (n >= 5 ? decoded[4] : -1) : Pending) +
           (crcOk ? " crc=ok" : " crc=bad");
  }
  // As in the receiver, a valid sum is tried before the CRC; for a frame that fails both checks,
  // the pending command is named.
  if (sumOk) return cmd(decoded[1]) + " sum=ok";
  if (crcOk) return cmd(Direction == 'O' ? decoded[4] : Pending) + " crc=ok";
  return cmd(Pending) + " sum=bad crc=bad";
}

void TFrameTrace::Frame(char Direction, const std::string& Port, const uint8_t* Wire, int Len,
                        uint8_t FramingMode, int Pending) {
  // Two lowercase digits per byte, high nibble first: C0 becomes "c0".
  static const char kHex[] = "0123456789abcdef";
  std::string line = Now();
  line += ' ';
  line += Direction;
  line += ' ';
  line.reserve(line.size() + 2 * static_cast<size_t>(Len) + Port.size() + 40);
  for (int i = 0; i < Len; ++i) {
    line += kHex[Wire[i] >> 4];
    line += kHex[Wire[i] & 0x0F];
  }
  line += " port=" + Port + " " + Verdict(Direction, Wire, Len, FramingMode, Pending) + "\n";
  Push(std::move(line));
}

void TFrameTrace::Event(const std::string& Port, const std::string& Text) {
  Push(Now() + " - port=" + Port + " " + Text + "\n");
}

}  // namespace qvcal
