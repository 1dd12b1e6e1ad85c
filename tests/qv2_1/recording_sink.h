// A window stand-in for the device tests: records every message and error box, thread-safely,
// and lets a test wait for what it expects with a deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/window_sink.h"

namespace qvcal::test {

class TRecordingSink : public TWindowSink {
 public:
  struct TMessage {
    unsigned Msg;
    intptr_t WParam;
  };
  using TMessages = std::vector<TMessage>;

  intptr_t SendMessage(unsigned Msg, intptr_t WParam, intptr_t) override {
    std::lock_guard<std::mutex> lock(Mutex);
    Messages.push_back({Msg, WParam});
    Changed.notify_all();
    return 0;
  }
  void ShowErrorBox(const std::string& Text) override {
    std::lock_guard<std::mutex> lock(Mutex);
    Boxes.push_back(Text);
    Changed.notify_all();
  }

  size_t Size() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Messages.size();
  }
  // Messages from index From on.
  TMessages Since(size_t From = 0) const {
    std::lock_guard<std::mutex> lock(Mutex);
    if (From >= Messages.size()) return {};
    return TMessages(Messages.begin() + static_cast<std::ptrdiff_t>(From), Messages.end());
  }
  size_t Count(unsigned Msg, size_t From = 0) const {
    size_t n = 0;
    for (const TMessage& m : Since(From)) n += m.Msg == Msg ? 1 : 0;
    return n;
  }
  std::vector<std::string> ErrorBoxes() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Boxes;
  }

  // Waits until Pred holds for the messages from index From on; false at the deadline.
  bool WaitFor(const std::function<bool(const TMessages&)>& Pred, size_t From = 0,
               std::chrono::milliseconds Timeout = std::chrono::seconds(10)) const {
    std::unique_lock<std::mutex> lock(Mutex);
    return Changed.wait_for(lock, Timeout, [&] {
      if (From >= Messages.size()) return Pred({});
      return Pred(TMessages(Messages.begin() + static_cast<std::ptrdiff_t>(From), Messages.end()));
    });
  }
  bool WaitForCount(unsigned Msg, size_t N, size_t From = 0,
                    std::chrono::milliseconds Timeout = std::chrono::seconds(10)) const {
    return WaitFor(
        [&](const TMessages& ms) {
          size_t n = 0;
          for (const TMessage& m : ms) n += m.Msg == Msg ? 1 : 0;
          return n >= N;
        },
        From, Timeout);
  }
  // Waits for a message Msg carrying WParam, from index From on.
  bool WaitForValue(unsigned Msg, intptr_t WParam, size_t From = 0,
                    std::chrono::milliseconds Timeout = std::chrono::seconds(10)) const {
    return WaitFor(
        [&](const TMessages& ms) {
          for (const TMessage& m : ms) {
            if (m.Msg == Msg && m.WParam == WParam) return true;
          }
          return false;
        },
        From, Timeout);
  }

 private:
  mutable std::mutex Mutex;  // guards Messages and Boxes
  mutable std::condition_variable Changed;
  TMessages Messages;
  std::vector<std::string> Boxes;
};

}  // namespace qvcal::test
