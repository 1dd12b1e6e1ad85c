/*
 * Bridges worker threads and the main thread. SendMessage records connection changes, link losses
 * and live readings in a shared TState under one mutex, then wakes waiters. The main thread waits
 * in WaitUntil with a predicate and a deadline. Close makes every later message be dropped;
 * Interrupt and Notify only wake the waiters.
 */
#include "cli/cli_sink.h"

namespace qvcal::cli {

intptr_t TCliSink::SendMessage(unsigned Msg, intptr_t WParam, intptr_t /*LParam*/) {
  {
    std::lock_guard<std::mutex> lock(Mutex);
    if (Closed) return 0;
    switch (Msg) {
      case WM_CONNECTED:
        State.Connected = true;
        // Readings from an earlier connection are dropped, so a waiter sees only the current
        // one's.
        State.Readings.clear();
        break;
      case WM_DISCONNECTED:
        State.Connected = false;
        break;
      case WM_LINK_LOST:
        ++State.LinkLost;
        break;
      case WM_RAW_VALUE:
      case WM_CURRENT_VALUE:
        // Both carry a signed 32-bit number in wParam.
        State.Readings.push_back(TReading{Msg, static_cast<int32_t>(WParam)});
        // The queue is capped at kMaxQueued; the 257th reading pushes out the oldest.
        if (State.Readings.size() > kMaxQueued) State.Readings.pop_front();
        break;
      default:
        // Unknown messages return without waking anyone.
        return 0;
    }
  }
  // Notified after the lock is released, so woken waiters do not block straight away on the mutex.
  Changed.notify_all();
  return 0;
}

void TCliSink::ShowErrorBox(const std::string& Text) {
  Con.Error(Text);
}

void TCliSink::Close() {
  {
    std::lock_guard<std::mutex> lock(Mutex);
    Closed = true;
  }
  Changed.notify_all();
}

void TCliSink::Interrupt() {
  {
    std::lock_guard<std::mutex> lock(Mutex);
    // The flag is never cleared here, so every later wait sees the interruption.
    State.Interrupted = true;
  }
  Changed.notify_all();
}

void TCliSink::Notify() {
  // Taking the lock orders the caller's change before a waiter's next look at its condition.
  { std::lock_guard<std::mutex> lock(Mutex); }
  Changed.notify_all();
}

uint64_t TCliSink::LinkLostCount() {
  std::lock_guard<std::mutex> lock(Mutex);
  return State.LinkLost;
}

bool TCliSink::Interrupted() {
  std::lock_guard<std::mutex> lock(Mutex);
  return State.Interrupted;
}

bool TCliSink::WaitUntil(const std::function<bool(TState&)>& Ready, TClock::time_point Deadline) {
  std::unique_lock<std::mutex> lock(Mutex);
  // The predicate form rechecks Ready after each wakeup, so spurious wakeups are harmless. At the
  // deadline it returns Ready's last result.
  return Changed.wait_until(lock, Deadline, [&] { return Ready(State); });
}

}  // namespace qvcal::cli
