// A window stand-in for discovery's tests: records every message thread-safely, lets a test
// wait for a count of one message with a deadline, and can hand a message's consequences to a
// thread of its own, as the window does when it handles WM_LINK_LOST on its own thread after
// the worker's send has returned.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/window_sink.h"

namespace qvcal::test {

class TTestSink : public TWindowSink {
 public:
  using THook = std::function<void(unsigned Msg)>;

  intptr_t SendMessage(unsigned Msg, intptr_t WParam, intptr_t) override {
    THook hook;
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Messages.push_back({Msg, WParam});
      hook = Hook;
    }
    Changed.notify_all();
    if (hook) hook(Msg);
    return 0;
  }
  void ShowErrorBox(const std::string& Text) override {
    std::lock_guard<std::mutex> lock(Mutex);
    Errors.push_back(Text);
  }

  // Runs on the sending thread after the message is recorded; keep it from blocking.
  void SetHook(THook NewHook) {
    std::lock_guard<std::mutex> lock(Mutex);
    Hook = std::move(NewHook);
  }

  int Count(unsigned Msg) const {
    std::lock_guard<std::mutex> lock(Mutex);
    return CountLocked(Msg);
  }
  // True once Msg has come at least N times; false at the deadline.
  bool WaitForCount(unsigned Msg, int N,
                    std::chrono::milliseconds Timeout = std::chrono::seconds(20)) const {
    std::unique_lock<std::mutex> lock(Mutex);
    return Changed.wait_for(lock, Timeout, [&] { return CountLocked(Msg) >= N; });
  }
  // The messages in the order they came, for diagnostics.
  std::vector<unsigned> Sequence() const {
    std::lock_guard<std::mutex> lock(Mutex);
    std::vector<unsigned> out;
    for (const auto& m : Messages) out.push_back(m.Msg);
    return out;
  }
  std::vector<std::string> ErrorTexts() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Errors;
  }

 private:
  struct TMessage {
    unsigned Msg;
    intptr_t WParam;
  };
  int CountLocked(unsigned Msg) const {
    int n = 0;
    for (const auto& m : Messages) n += m.Msg == Msg ? 1 : 0;
    return n;
  }

  mutable std::mutex Mutex;  // guards Messages, Errors and Hook
  mutable std::condition_variable Changed;
  std::vector<TMessage> Messages;
  std::vector<std::string> Errors;
  THook Hook;
};

// The "window's thread" of a test: runs posted tasks in order until stopped.
class TWindowThread {
 public:
  TWindowThread() : Thread([this] { Run(); }) {}
  ~TWindowThread() { Stop(); }
  TWindowThread(const TWindowThread&) = delete;
  TWindowThread& operator=(const TWindowThread&) = delete;

  // Ignored once stopped.
  void Post(std::function<void()> Task) {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      if (Stopping) return;
      Tasks.push_back(std::move(Task));
    }
    Wake.notify_all();
  }
  // Runs the tasks already posted, then ends the thread and joins it.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Stopping = true;
    }
    Wake.notify_all();
    if (Thread.joinable()) Thread.join();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(Mutex);
    for (;;) {
      Wake.wait(lock, [this] { return Stopping || !Tasks.empty(); });
      if (Tasks.empty()) return;
      auto task = std::move(Tasks.front());
      Tasks.pop_front();
      lock.unlock();
      task();
      lock.lock();
    }
  }

  std::mutex Mutex;  // guards Tasks and Stopping
  std::condition_variable Wake;
  std::deque<std::function<void()>> Tasks;
  bool Stopping = false;
  std::thread Thread;
};

}  // namespace qvcal::test
