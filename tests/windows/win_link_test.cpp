// The link engine over the Win32 backend: request/reply exchanges through a Wine COM port, and
// a device that hangs up while a request waits for its reply.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "link/slip_work.h"
#include "tests/windows/win_test_port.h"

namespace qvcal {
namespace {

using namespace wintest;
using Clock = std::chrono::steady_clock;

class WinLink : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto Ports = TestPorts();
    ASSERT_GE(Ports.size(), 2u) << "QVCAL_TEST_PORTS needs two ports: run scripts/test-windows.sh";
    First = TRSLevel::PortPathFromName(Ports[0]);
    Second = TRSLevel::PortPathFromName(Ports[1]);
    ASSERT_TRUE(SettlePort(First)) << First;
    ASSERT_TRUE(SettlePort(Second)) << Second;
    Link.FramingMode = 0;
  }

  bool Echo(const Bytes& Payload, Bytes& Reply, int TimeoutMs = 5000) {
    const Bytes Request = ShortPacket(kCmdEcho, Payload);
    Reply.assign(kLinkBufferSize, 0);
    int ReplyLen = kLinkBufferCapacity;
    const bool Ok = Link.Transact(kCmdEcho, Request.data(), static_cast<int>(Request.size()),
                                  Reply.data(), ReplyLen, TimeoutMs);
    Reply.resize(ReplyLen > 0 ? static_cast<size_t>(ReplyLen) : 0);
    return Ok;
  }

  std::string First, Second;
  TSLIPWork Link{nullptr, nullptr};
};

TEST_F(WinLink, ExchangesFramesThroughTheComPort) {
  Link.Open(First, 115200);
  ASSERT_TRUE(Link.Port().IsOpen());

  Bytes AllValues(256);
  for (size_t I = 0; I < AllValues.size(); ++I) AllValues[I] = static_cast<uint8_t>(I);
  Bytes Long(6000);  // a reply that spans several reads
  for (size_t I = 0; I < Long.size(); ++I) Long[I] = static_cast<uint8_t>(I * 7 + 1);
  const Bytes Cases[] = {{}, {kFrameStart, kFrameEnd, kEscape}, AllValues, Long};

  for (int Round = 0; Round < 10; ++Round) {
    for (const Bytes& Payload : Cases) {
      Bytes Reply;
      ASSERT_TRUE(Echo(Payload, Reply)) << "round " << Round << ", " << Payload.size() << " bytes";
      EXPECT_EQ(Reply, ShortPacket(kCmdEcho, Payload));
    }
  }
}

TEST_F(WinLink, ReopensOnAnotherPort) {
  Link.Open(First, 115200);
  Bytes Reply;
  ASSERT_TRUE(Echo({1}, Reply));
  Link.Open(Second, 115200);  // an open link moves over
  ASSERT_TRUE(Link.Port().IsOpen());
  ASSERT_TRUE(Echo({2}, Reply));
  EXPECT_EQ(Reply, ShortPacket(kCmdEcho, {2}));
}

TEST_F(WinLink, HangUpEndsTheWaitingRequestAndLaterOnesFailAtOnce) {
  constexpr int kLongTimeoutMs = 60000;
  // Half the time-out: only a request that waits it out (or hangs) fails this.
  constexpr auto kWellBeforeTimeout = std::chrono::milliseconds(kLongTimeoutMs / 2);

  Link.Open(Second, 115200);
  ASSERT_TRUE(Link.Port().IsOpen());

  const Bytes HangUp = ShortPacket(kCmdHangUp);
  uint8_t Reply[kLinkBufferSize];
  int ReplyLen = kLinkBufferCapacity;
  auto Start = Clock::now();
  EXPECT_FALSE(Link.Transact(kCmdHangUp, HangUp.data(), static_cast<int>(HangUp.size()), Reply,
                             ReplyLen, kLongTimeoutMs));
  EXPECT_LT(Clock::now() - Start, kWellBeforeTimeout) << "the request waited out its time-out";
  EXPECT_EQ(ReplyLen, -1);
  EXPECT_FALSE(Link.Port().IsOpen());

  Bytes EchoReply;
  Start = Clock::now();
  EXPECT_FALSE(Echo({1}, EchoReply, kLongTimeoutMs));
  EXPECT_LT(Clock::now() - Start, kWellBeforeTimeout) << "a request on a closed port waited";

  // Plugged back in under the same name: the same link works again.
  Link.Open(Second, 115200);
  ASSERT_TRUE(Link.Port().IsOpen());
  ASSERT_TRUE(Echo({3}, EchoReply));
  EXPECT_EQ(EchoReply, ShortPacket(kCmdEcho, {3}));
}

}  // namespace
}  // namespace qvcal
