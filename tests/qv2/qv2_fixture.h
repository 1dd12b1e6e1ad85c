// A first-family device object connected to the simulator over a pseudo-terminal, and a window
// sink that records every message thread-safely.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/window_sink.h"
#include "qv2/qv2_dev.h"
#include "sim/simulator.h"
#include "tests/support/pty.h"

namespace qvcal::qv2::test {

inline constexpr std::chrono::milliseconds kDeadline{10000};  // only catches hangs

struct TMessage {
  unsigned Msg;
  intptr_t WParam;
};

// Handles messages on the sending thread, as a synchronous window message would be handled
// while its sender waits.
class TRecordingSink : public TWindowSink {
 public:
  using THandler = std::function<void(unsigned Msg, intptr_t WParam)>;

  // Runs inside SendMessage before the message is recorded; may call back into the device.
  // May be changed while the device runs.
  void SetHandler(THandler Handler) {
    std::lock_guard<std::mutex> lock(HandlerMutex);
    OnMessage = std::move(Handler);
  }

  intptr_t SendMessage(unsigned Msg, intptr_t WParam, intptr_t) override {
    THandler handler;
    {
      std::lock_guard<std::mutex> lock(HandlerMutex);
      handler = OnMessage;
    }
    if (handler) handler(Msg, WParam);
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Messages.push_back({Msg, WParam});
    }
    Changed.notify_all();
    return 0;
  }
  void ShowErrorBox(const std::string&) override {
    std::lock_guard<std::mutex> lock(Mutex);
    ++ErrorBoxes;
  }

  size_t Count(unsigned Msg) const {
    std::lock_guard<std::mutex> lock(Mutex);
    size_t n = 0;
    for (const TMessage& m : Messages) n += m.Msg == Msg;
    return n;
  }
  std::vector<TMessage> All() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Messages;
  }
  // Waits until at least N messages Msg have come.
  bool WaitCount(unsigned Msg, size_t N, std::chrono::milliseconds Timeout = kDeadline) const {
    std::unique_lock<std::mutex> lock(Mutex);
    return Changed.wait_for(lock, Timeout, [&] {
      size_t n = 0;
      for (const TMessage& m : Messages) n += m.Msg == Msg;
      return n >= N;
    });
  }

 private:
  std::mutex HandlerMutex;  // guards OnMessage
  THandler OnMessage;
  mutable std::mutex Mutex;  // guards Messages and ErrorBoxes
  mutable std::condition_variable Changed;
  std::vector<TMessage> Messages;
  int ErrorBoxes = 0;
};

inline sim::TSimConfig DefaultConfig() {
  sim::TSimConfig c;
  c.Family = 1;
  c.Load = 5.0;  // input code 400 + 360 x 5 = 2200
  return c;
}

class QV2SimTest : public ::testing::Test {
 protected:
  explicit QV2SimTest(sim::TSimConfig Config = DefaultConfig()) : Sim(Config) {}

  void SetUp() override {
    ASSERT_TRUE(Sim.Start());
    PortInfo.Set("SIM", Sim.PortPath());
  }

  // Creates the device and waits until it is connected and polling.
  void Connect() {
    Dev = std::make_unique<QV2Dev>(&Sink, &PortInfo);
    ASSERT_TRUE(WaitUntil([&] { return Dev->Connected(); }));
    ASSERT_TRUE(Sink.WaitCount(WM_RAW_VALUE, 1));
  }

  bool WaitUntil(const std::function<bool()>& Pred, std::chrono::milliseconds Timeout = kDeadline) {
    return qvcal::test::WaitFor(Pred, Timeout);
  }

  sim::TSimulator Sim;
  TPortInfo PortInfo;
  TRecordingSink Sink;
  std::unique_ptr<QV2Dev> Dev;  // goes before the sink and the port record it uses
};

}  // namespace qvcal::qv2::test
