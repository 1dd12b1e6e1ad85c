// qvctl's window: the sink that the device objects and discovery report to.
//
// Workers call SendMessage on their own threads; the sink records what happened and wakes the
// main thread, which waits here with a deadline. Nothing here waits for anything, so a worker
// is never held up (the tool's handlers run on the main thread, not inside the message), and
// after Close the sink only drops what comes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "base/window_sink.h"
#include "cli/console.h"

namespace qvcal::cli {

// One live value: WM_RAW_VALUE (first family, output code) or WM_CURRENT_VALUE (second family,
// microamperes).
struct TReading {
  unsigned Msg = 0;
  int32_t Value = 0;
};

class TCliSink : public TWindowSink {
 public:
  using TClock = std::chrono::steady_clock;
  // Readings kept while nobody takes them; older ones are dropped.
  static constexpr size_t kMaxQueued = 256;

  explicit TCliSink(TConsole& Console) : Con(Console) {}

  intptr_t SendMessage(unsigned Msg, intptr_t WParam, intptr_t LParam) override;
  // The error box of the core (a table file of the wrong kind) is a line on standard error.
  void ShowErrorBox(const std::string& Text) override;

  // From here on every message is dropped (the owner tears the connection down).
  void Close();
  // Ctrl-C: wakes every wait.
  void Interrupt();
  // Wakes every wait to look again at a condition kept outside the sink (a command that ended).
  void Notify();

  struct TState {
    bool Connected = false;  // WM_CONNECTED since the last WM_DISCONNECTED
    uint64_t LinkLost = 0;   // WM_LINK_LOST count
    bool Interrupted = false;
    std::deque<TReading> Readings;  // since the last WM_CONNECTED, oldest first
  };
  uint64_t LinkLostCount();
  bool Interrupted();
  // Waits until Ready(state) holds or the deadline passes; Ready runs under the sink's lock and
  // may take readings out of the state. False at the deadline.
  bool WaitUntil(const std::function<bool(TState&)>& Ready, TClock::time_point Deadline);

 private:
  TConsole& Con;
  std::mutex Mutex;  // guards State and Closed
  std::condition_variable Changed;
  TState State;
  bool Closed = false;
};

}  // namespace qvcal::cli
