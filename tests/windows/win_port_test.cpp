// The Win32 serial backend over COM ports that Wine maps to pseudo-terminals, each with a
// responder at the far end (see pty_responder.cpp): open and reopen, a burst larger than the
// driver's queue, Close racing incoming data, and the device hanging up.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "link/rs_level.h"
#include "tests/windows/win_test_port.h"

namespace qvcal {
namespace {

using namespace wintest;

class WinPort : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto Ports = TestPorts();
    ASSERT_GE(Ports.size(), 2u) << "QVCAL_TEST_PORTS needs two ports: run scripts/test-windows.sh";
    First = TRSLevel::PortPathFromName(Ports[0]);
    Second = TRSLevel::PortPathFromName(Ports[1]);
    ASSERT_TRUE(SettlePort(First)) << First;
    ASSERT_TRUE(SettlePort(Second)) << Second;
  }

  // Sends an echo request through Port and expects exactly its reply frame next.
  void ExpectEcho(TRSLevel& Port, const Bytes& Payload) {
    Got.Clear();
    const Bytes Request = EncodeFrame(ShortPacket(kCmdEcho, Payload));
    ASSERT_EQ(Port.Write(Request.data(), static_cast<int>(Request.size()), true), Request.size());
    EXPECT_EQ(Got.WaitForFrame(), Request) << "the echo reply is the request itself";
  }

  std::string First, Second;
  TReceived Got;
};

TEST_F(WinPort, OpenOfAMissingPortFailsAndTheReaderCarriesOn) {
  TRSLevel Port(Got.Handler());
  for (const char* Path : {"\\\\.\\COM199", "\\\\.\\QVCAL-NO-SUCH-PORT", ""}) {
    EXPECT_FALSE(Port.Open(Path, 115200)) << Path;
    EXPECT_FALSE(Port.IsOpen());
    EXPECT_EQ(Port.Write(reinterpret_cast<const uint8_t*>("x"), 1, true), 0u);
  }
  EXPECT_TRUE(Got.AllBytes().empty());

  ASSERT_TRUE(Port.Open(First, 115200));
  ExpectEcho(Port, {0x10, 0x20});
}

// Another program may leave the driver with a handshake or XON/XOFF on. With XON/XOFF, the
// byte 0x13 in a reply would stop our writes for good and be swallowed; with a handshake line,
// a far end that does not drive it would never let a byte out.
TEST_F(WinPort, OpenTurnsFlowControlOffWhateverTheDriverHad) {
  const auto SetFlow = [&](bool On) {
    const std::wstring Path(First.begin(), First.end());
    HANDLE H = CreateFileW(Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (H == INVALID_HANDLE_VALUE) return DCB{};
    DCB Dcb{};
    Dcb.DCBlength = sizeof(Dcb);
    GetCommState(H, &Dcb);
    if (On) {
      Dcb.fOutX = TRUE;
      Dcb.fInX = TRUE;
      Dcb.fOutxCtsFlow = TRUE;
      Dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
      SetCommState(H, &Dcb);
      GetCommState(H, &Dcb);
    }
    CloseHandle(H);
    return Dcb;
  };
  const DCB Before = SetFlow(true);
  ASSERT_TRUE(Before.fOutX) << "the driver took XON/XOFF";

  TRSLevel Port(Got.Handler());
  ASSERT_TRUE(Port.Open(First, 115200));
  ExpectEcho(Port, {0x13, 0x11, 0x13});  // XOFF, XON, XOFF: ordinary bytes of a frame
  ExpectEcho(Port, {1, 2, 3});
  Port.Close();

  const DCB After = SetFlow(false);
  EXPECT_FALSE(After.fOutX);
  EXPECT_FALSE(After.fInX);
  EXPECT_FALSE(After.fOutxCtsFlow);
  EXPECT_FALSE(After.fOutxDsrFlow);
  EXPECT_NE(After.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
  EXPECT_NE(After.fDtrControl, static_cast<DWORD>(DTR_CONTROL_HANDSHAKE));
}

// The far end stops reading: once the line takes no more, a write must end by its deadline
// (the driver's time-outs, and our own wait) and close the port, as a pulled cable does.
TEST_F(WinPort, AStalledWriteFailsByItsDeadlineAndClosesThePort) {
  TRSLevel Port(Got.Handler());
  ASSERT_TRUE(Port.Open(First, 115200));
  // Long enough for the buffers to fill and one write to miss its deadline (about 2.5 s);
  // short enough for the next test's first write (deadline 1.5 s) to get through afterwards.
  Bytes StallFor(2);
  putU16le(StallFor.data(), 3500);
  const Bytes Stall = EncodeFrame(ShortPacket(kCmdStall, StallFor));
  ASSERT_EQ(Port.Write(Stall.data(), static_cast<int>(Stall.size()), true), Stall.size());
  const Bytes Block(1024, 0x55);
  bool Short = false;
  // At most 4 MiB: far more than any buffer between here and the far end.
  for (int I = 0; I < 4096 && !Short; ++I) {
    Short = Port.Write(Block.data(), static_cast<int>(Block.size()), true) < Block.size();
  }
  EXPECT_TRUE(Short) << "every write went out although nobody read them";
  EXPECT_FALSE(Port.IsOpen()) << "a stalled line counts as gone";
}

TEST_F(WinPort, ReopeningOnAnotherPortFeedsTheSameHandler) {
  TRSLevel Port(Got.Handler());
  ASSERT_TRUE(Port.Open(First, 115200));
  ExpectEcho(Port, {1, 2, 3});
  // Open on an open object moves it to the other port.
  ASSERT_TRUE(Port.Open(Second, 115200));
  ExpectEcho(Port, {kFrameStart, kFrameEnd, kEscape});
  Port.Close();
  EXPECT_FALSE(Port.IsOpen());
  Port.Close();  // twice is harmless
  ASSERT_TRUE(Port.Open(First, 115200));
  ExpectEcho(Port, {4});
}

TEST_F(WinPort, BurstArrivesInOrderInChunksOfAtMost4096) {
  constexpr size_t kBurst = 10000;
  TRSLevel Port(Got.Handler());
  ASSERT_TRUE(Port.Open(First, 115200));
  const Bytes Request = BurstRequestFrame(kBurst);
  ASSERT_EQ(Port.Write(Request.data(), static_cast<int>(Request.size()), true), Request.size());
  ASSERT_TRUE(Got.WaitForBytes(kBurst)) << "only " << Got.AllBytes().size() << " bytes";

  const Bytes All = Got.AllBytes();
  ASSERT_EQ(All.size(), kBurst);
  for (size_t I = 0; I < All.size(); ++I) {
    ASSERT_EQ(All[I], BurstByte(I)) << "byte " << I;
  }
  for (uint32_t Chunk : Got.ChunkSizes()) {
    EXPECT_GE(Chunk, 1u);
    EXPECT_LE(Chunk, static_cast<uint32_t>(TRSLevel::kReadChunk));
  }
  // The backlog went on flowing after the burst: the port still answers.
  ExpectEcho(Port, {0x55});
}

TEST_F(WinPort, NothingIsDeliveredAfterCloseReturns) {
  TRSLevel Port(Got.Handler());
  for (int Round = 0; Round < 5; ++Round) {
    Got.Clear();
    ASSERT_TRUE(Port.Open(First, 115200));
    const Bytes Request = BurstRequestFrame(60000);
    ASSERT_EQ(Port.Write(Request.data(), static_cast<int>(Request.size()), true), Request.size());
    ASSERT_TRUE(Got.WaitForBytes(1));
    Port.Close();
    Got.Seal();
    EXPECT_FALSE(Port.IsOpen());

    // Give a late delivery every chance to show: a whole round trip on the other port,
    // through the same reader. Only the echo may arrive after the seal.
    const size_t AtSeal = Got.AllBytes().size();
    ASSERT_TRUE(Port.Open(Second, 115200));
    const Bytes Echo = EncodeFrame(ShortPacket(kCmdEcho, {static_cast<uint8_t>(Round)}));
    ASSERT_EQ(Port.Write(Echo.data(), static_cast<int>(Echo.size()), true), Echo.size());
    ASSERT_TRUE(Got.WaitForBytes(AtSeal + Echo.size()));
    const Bytes All = Got.AllBytes();
    EXPECT_EQ(Bytes(All.begin() + static_cast<long>(AtSeal), All.end()), Echo)
        << "round " << Round << ": bytes of the closed port after Close returned";
    Port.Close();
  }
}

TEST_F(WinPort, CloseFromInsideTheHandlerTakesEffect) {
  // A handler that closes its own port runs on the reader thread, which cannot wait for
  // itself: the close completes when the handler returns.
  TRSLevel* Self = nullptr;
  auto Record = Got.Handler();
  TRSLevel Port([&](bool IsError, const uint8_t* Data, uint32_t Count) {
    Record(IsError, Data, Count);
    if (!IsError) Self->Close();
  });
  Self = &Port;
  ASSERT_TRUE(Port.Open(First, 115200));
  const Bytes Request = BurstRequestFrame(20000);
  ASSERT_EQ(Port.Write(Request.data(), static_cast<int>(Request.size()), true), Request.size());
  // The reader reports the close once the pass that delivered the first chunk has ended.
  ASSERT_TRUE(Got.WaitForError());
  EXPECT_FALSE(Port.IsOpen());
  EXPECT_EQ(Got.ChunkSizes().size(), 1u) << "data after the handler closed the port";

  // The same object opens again (the old handle is gone by then) and still delivers.
  Got.Clear();
  ASSERT_TRUE(Port.Open(Second, 115200));
  const Bytes Echo = EncodeFrame(ShortPacket(kCmdEcho, {7}));
  ASSERT_EQ(Port.Write(Echo.data(), static_cast<int>(Echo.size()), true), Echo.size());
  ASSERT_TRUE(Got.WaitForError());
  EXPECT_FALSE(Port.IsOpen());
  EXPECT_FALSE(Got.AllBytes().empty());
}

TEST_F(WinPort, HangUpClosesThePortAndIsReported) {
  TRSLevel Port(Got.Handler());
  ASSERT_TRUE(Port.Open(Second, 115200));
  const Bytes HangUp = EncodeFrame(ShortPacket(kCmdHangUp));
  ASSERT_EQ(Port.Write(HangUp.data(), static_cast<int>(HangUp.size()), true), HangUp.size());

  ASSERT_TRUE(Got.WaitForError()) << "the hang-up was never reported";
  EXPECT_FALSE(Port.IsOpen());
  EXPECT_EQ(Port.Write(HangUp.data(), static_cast<int>(HangUp.size()), true), 0u)
      << "a write to a port that has gone";

  // The responder plugs a new line in under the same name: the same object opens it again.
  ASSERT_TRUE(Port.Open(Second, 115200));
  ExpectEcho(Port, {0x42});
}

}  // namespace
}  // namespace qvcal
