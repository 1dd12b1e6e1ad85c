// A second-family transmitter simulated on a pseudo-terminal, a link opened on it (standing in
// for the link discovery hands over) and the device object under test on that link.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "link/slip_work.h"
#include "qv2_1/qv2_1_dev.h"
#include "sim/simulator.h"
#include "tests/qv2_1/recording_sink.h"
#include "tests/support/pty.h"

namespace qvcal::qv2_1 {

class QV2_1DeviceTest : public ::testing::Test {
 protected:
  // Load 5 gives input code 10500 with the simulator's defaults: 12 mA on its default table.
  static constexpr double kLoad12mA = 5.0;

  // BeforeDevice runs once the simulator serves, before the device object exists.
  void StartDevice(sim::TSimConfig Config = {}, const std::function<void()>& BeforeDevice = {}) {
    Config.Family = 2;
    Sim = std::make_unique<sim::TSimulator>(Config);
    ASSERT_TRUE(Sim->Start());
    if (BeforeDevice) BeforeDevice();
    Link.Open(Sim->PortPath(), 115200);
    ASSERT_TRUE(Link.Port().IsOpen());
    Dev = std::make_unique<QV2_1Dev>(&Link, &Sink);
  }

  // Starts and waits until the device is polled.
  void Connect(sim::TSimConfig Config = {}) {
    StartDevice(Config);
    ASSERT_TRUE(Sink.WaitForCount(WM_CONNECTED, 1));
    ASSERT_TRUE(test::WaitFor([&] { return Dev->Connected(); }));
  }

  // A current carrying Microamps reported from message index From on.
  bool WaitForCurrent(intptr_t Microamps, size_t From = 0) {
    return Sink.WaitForValue(WM_CURRENT_VALUE, Microamps, From);
  }
  // A new current after this point, so that effects of the passes before it are over.
  size_t NextPollMark() {
    const size_t mark = Sink.Size();
    EXPECT_TRUE(Sink.WaitForCount(WM_CURRENT_VALUE, 2, mark));
    return Sink.Size();
  }

  void TearDown() override { Dev.reset(); }

  std::unique_ptr<sim::TSimulator> Sim;
  test::TRecordingSink Sink;
  TSLIPWork Link{nullptr, nullptr};
  std::unique_ptr<QV2_1Dev> Dev;  // goes before the link, as with discovery's shutdown order
};

}  // namespace qvcal::qv2_1
