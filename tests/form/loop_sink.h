// A window's message loop for the form core's tests, without a toolkit: the thread that makes
// the sink is the window's thread. Workers' messages wait in a queue until that thread pumps
// them (Pump, PumpUntil), as a synchronous window message waits for the window's loop; from
// the window's own thread a message runs at once. BeginClosing releases every waiting worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "form/main_form_view.h"

namespace qvcal::test {

class TLoopSink : public TFormSink {
 public:
  using THandler = std::function<intptr_t(unsigned Msg, intptr_t WParam, intptr_t LParam)>;
  using TBox = std::function<void(const std::string& Text)>;

  TLoopSink() : Owner(std::this_thread::get_id()) {}

  // Where messages and the devices' error boxes go (set before the first message).
  THandler Handler;
  TBox Box;

  intptr_t SendMessage(unsigned Msg, intptr_t WParam, intptr_t LParam) override {
    return Run([this, Msg, WParam, LParam] { return Handler ? Handler(Msg, WParam, LParam) : 0; });
  }
  void ShowErrorBox(const std::string& Text) override {
    Run([this, Text] {
      if (Box) Box(Text);
      return intptr_t{0};
    });
  }
  void BeginClosing() override {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      ClosingFlag = true;
      Queue.clear();
    }
    Changed.notify_all();
  }
  bool Closing() const override {
    std::lock_guard<std::mutex> lock(Mutex);
    return ClosingFlag;
  }

  // Runs the calls waiting now (window's thread only); returns how many ran.
  int Pump() {
    int ran = 0;
    for (;;) {
      std::shared_ptr<TCall> call;
      {
        std::lock_guard<std::mutex> lock(Mutex);
        if (Queue.empty() || ClosingFlag) return ran;
        call = Queue.front();
        Queue.pop_front();
      }
      const intptr_t result = call->Fn();
      {
        std::lock_guard<std::mutex> lock(Mutex);
        call->Result = result;
        call->Done = true;
      }
      Changed.notify_all();
      ++ran;
    }
  }

  // Pumps until Pred holds or Timeout passes; returns Pred's last value. Conditions that no
  // message signals (a simulator's state) are checked again at least every few milliseconds.
  template <class TPred>
  bool PumpUntil(TPred Pred, std::chrono::milliseconds Timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    for (;;) {
      Pump();
      if (Pred()) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::unique_lock<std::mutex> lock(Mutex);
      Changed.wait_for(lock, std::chrono::milliseconds(5), [&] { return !Queue.empty(); });
    }
  }

 private:
  struct TCall {
    std::function<intptr_t()> Fn;  // owns what it needs: a released caller may be gone
    bool Done = false;             // guarded by Mutex, as Result
    intptr_t Result = 0;
  };

  // Result 0 when closing has begun (the call is dropped).
  intptr_t Run(std::function<intptr_t()> Fn) {
    if (std::this_thread::get_id() == Owner) return Closing() ? 0 : Fn();
    auto call = std::make_shared<TCall>();
    call->Fn = std::move(Fn);
    std::unique_lock<std::mutex> lock(Mutex);
    if (ClosingFlag) return 0;
    Queue.push_back(call);
    Changed.notify_all();
    Changed.wait(lock, [&] { return call->Done || ClosingFlag; });
    return call->Done ? call->Result : 0;
  }

  const std::thread::id Owner;
  mutable std::mutex Mutex;  // guards Queue, ClosingFlag and the calls' Done
  std::condition_variable Changed;
  std::deque<std::shared_ptr<TCall>> Queue;
  bool ClosingFlag = false;
};

}  // namespace qvcal::test
