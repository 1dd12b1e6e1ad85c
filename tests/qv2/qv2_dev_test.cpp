// The device object against the simulator: connect, poll, commands, a lost link, stop.
#include <gtest/gtest.h>

#include <atomic>

#include "tests/qv2/qv2_fixture.h"

namespace qvcal::qv2::test {
namespace {

using QV2DevTest = QV2SimTest;

TEST_F(QV2DevTest, AnnouncesTheConnectionBeforeCountingAsConnected) {
  Sim.SetTable1(sim::MakeTable1Image(std::vector<uint16_t>(4095, 1234)), true);
  std::atomic<QV2Dev*> dev{nullptr};
  std::atomic<int> handled{0};
  std::string ident;
  bool active = false;
  bool connectedInHandler = true;
  bool connectingInHandler = false;
  Sink.SetHandler([&](unsigned Msg, intptr_t) {
    if (Msg != WM_CONNECTED || handled.load() > 0) return;
    QV2Dev* d = dev.load();
    if (d == nullptr) return;
    // What the window does in its handler, on its own thread, while the connect job waits.
    ident = d->ReadIdent();
    active = d->IsTableActive();
    connectedInHandler = d->Connected();
    connectingInHandler = d->Connecting();
    handled.store(1);
  });
  Dev = std::make_unique<QV2Dev>(&Sink, &PortInfo);
  dev.store(Dev.get());
  ASSERT_TRUE(Sink.WaitCount(WM_CONNECTED, 1));
  ASSERT_EQ(handled.load(), 1);
  EXPECT_EQ(ident, "QV2.2");
  EXPECT_TRUE(active);
  EXPECT_FALSE(connectedInHandler);
  EXPECT_TRUE(connectingInHandler);
  EXPECT_TRUE(WaitUntil([&] { return Dev->Connected(); }));

  // Then the poll job streams the output code: the table entry of the input code.
  ASSERT_TRUE(Sink.WaitCount(WM_RAW_VALUE, 20));
  for (const TMessage& m : Sink.All()) {
    if (m.Msg == WM_RAW_VALUE) {
      EXPECT_EQ(m.WParam, 1234);
    }
  }
  EXPECT_EQ(Sink.Count(WM_CONNECTED), 1u);
  EXPECT_EQ(Sink.Count(WM_LINK_LOST), 0u);
}

TEST_F(QV2DevTest, CommandsReachTheTransmitter) {
  Sim.SetTable1(sim::MakeTable1Image(std::vector<uint16_t>(4095, 500)), true);
  Connect();
  EXPECT_EQ(Dev->ReadInputCode(), 2200);
  EXPECT_EQ(Dev->ReadOutputCode(), 500);
  EXPECT_TRUE(Dev->IsTableActive());

  ASSERT_TRUE(Dev->SetZero());
  EXPECT_NE(Sim.ZeroShift(), 0);
  EXPECT_EQ(Dev->ReadInputCode(), Sim.InputCode());
  ASSERT_TRUE(Dev->ResetZero());
  EXPECT_EQ(Sim.ZeroShift(), 0);
  EXPECT_EQ(Dev->ReadInputCode(), 2200);

  ASSERT_TRUE(Dev->EraseTable());
  EXPECT_FALSE(Sim.Table1Active());
  EXPECT_FALSE(Dev->IsTableActive());
  EXPECT_EQ(Sim.RequestCount(kCmdEraseTable), 1u);
}

TEST_F(QV2DevTest, IdentificationIsCutToEightCharactersAndMayHoldQVAnywhere) {
  Sim.SetIdent("xyQV2-0123456789");
  Connect();
  EXPECT_EQ(Dev->ReadIdent(), "xyQV2-01");
}

TEST_F(QV2DevTest, TransmitterWithoutQVIsRetriedSilentlyUntilStop) {
  Sim.SetIdent("AB2.2");
  Dev = std::make_unique<QV2Dev>(&Sink, &PortInfo);
  ASSERT_TRUE(Sim.WaitFor([&] { return Sim.RequestCount(kCmdIdent) >= 3; }, kDeadline));
  EXPECT_FALSE(Dev->Connected());
  EXPECT_TRUE(Dev->Connecting());
  EXPECT_TRUE(Sink.All().empty());

  // Once the text carries "QV" the next pass connects.
  Sim.SetIdent("QV2.2");
  EXPECT_TRUE(Sink.WaitCount(WM_CONNECTED, 1));
  EXPECT_TRUE(WaitUntil([&] { return Dev->Connected(); }));
}

TEST_F(QV2DevTest, StoppedObjectSendsNothingUntilStartConnect) {
  Connect();
  Dev->Stop();
  EXPECT_EQ(Sink.Count(WM_DISCONNECTED), 1u);
  EXPECT_FALSE(Dev->Connected());
  EXPECT_FALSE(Dev->Connecting());

  const uint64_t before = Sim.ExchangeCount();
  EXPECT_EQ(Dev->ReadIdent(), "Error");
  EXPECT_FALSE(Dev->IsTableActive());
  EXPECT_EQ(Dev->ReadInputCode(), -1);
  EXPECT_EQ(Dev->ReadOutputCode(), -1);
  EXPECT_FALSE(Dev->SetZero());
  EXPECT_FALSE(Dev->ResetZero());
  EXPECT_FALSE(Dev->EraseTable());
  EXPECT_EQ(Dev->QueryLoadState(), -1);
  EXPECT_FALSE(Dev->WriteTable(nullptr));
  EXPECT_EQ(Sim.ExchangeCount(), before);

  const size_t connects = Sink.Count(WM_CONNECTED);
  Dev->StartConnect();
  ASSERT_TRUE(Sink.WaitCount(WM_CONNECTED, connects + 1));
  ASSERT_TRUE(WaitUntil([&] { return Dev->Connected(); }));
  // On a connected object StartConnect changes nothing.
  Dev->StartConnect();
  EXPECT_TRUE(Dev->Connected());
  EXPECT_EQ(Dev->ReadInputCode(), 2200);
  EXPECT_EQ(Sink.Count(WM_CONNECTED), connects + 1);
}

TEST_F(QV2DevTest, StopWhileTheConnectionIsAnnouncedLeavesTheObjectStopped) {
  std::atomic<QV2Dev*> dev{nullptr};
  std::atomic<bool> stopOnce{true};
  Sink.SetHandler([&](unsigned Msg, intptr_t) {
    QV2Dev* d = dev.load();
    if (Msg == WM_CONNECTED && d != nullptr && stopOnce.exchange(false)) d->Stop();
  });
  Dev = std::make_unique<QV2Dev>(&Sink, &PortInfo);
  dev.store(Dev.get());
  ASSERT_TRUE(Sink.WaitCount(WM_CONNECTED, 1));
  ASSERT_EQ(Sink.Count(WM_DISCONNECTED), 1u);
  // The connect pass must not count the stopped object as connected: it would then refuse to
  // start again.
  EXPECT_FALSE(Dev->Connected());
  EXPECT_FALSE(Dev->Connecting());
  Dev->StartConnect();
  ASSERT_TRUE(Sink.WaitCount(WM_CONNECTED, 2));
  EXPECT_TRUE(WaitUntil([&] { return Dev->Connected(); }));
  EXPECT_TRUE(Sink.WaitCount(WM_RAW_VALUE, 1));
}

TEST_F(QV2DevTest, LinkLostFromTheSixthConsecutiveFailedRead) {
  Connect();
  // Five failed reads and then good ones: no message, and the count starts again.
  Sim.SetFault(sim::TFault::NoAnswer, true, kCmdOutputCode, 5);
  ASSERT_TRUE(WaitUntil([&] { return !Sim.FaultOn(sim::TFault::NoAnswer); }));
  size_t values = Sink.Count(WM_RAW_VALUE);
  ASSERT_TRUE(Sink.WaitCount(WM_RAW_VALUE, values + 3));
  EXPECT_EQ(Sink.Count(WM_LINK_LOST), 0u);

  // Seven failed reads: the sixth and the seventh report, with wParam -1.
  Sim.SetFault(sim::TFault::NoAnswer, true, kCmdOutputCode, 7);
  ASSERT_TRUE(WaitUntil([&] { return !Sim.FaultOn(sim::TFault::NoAnswer); }));
  values = Sink.Count(WM_RAW_VALUE);
  ASSERT_TRUE(Sink.WaitCount(WM_RAW_VALUE, values + 3));
  std::vector<TMessage> lost;
  for (const TMessage& m : Sink.All()) {
    if (m.Msg == WM_LINK_LOST) lost.push_back(m);
  }
  ASSERT_EQ(lost.size(), 2u);
  EXPECT_EQ(lost[0].WParam, -1);
  EXPECT_EQ(lost[1].WParam, -1);
}

TEST_F(QV2DevTest, SilentTransmitterKeepsReportingTheLostLink) {
  Connect();
  Sim.SetFault(sim::TFault::NoAnswer, true);
  ASSERT_TRUE(Sink.WaitCount(WM_LINK_LOST, 3));
  for (const TMessage& m : Sink.All()) {
    if (m.Msg == WM_LINK_LOST) {
      EXPECT_EQ(m.WParam, -1);
    }
  }
  Dev->Stop();
  const size_t lost = Sink.Count(WM_LINK_LOST);
  // Stopped: the poll job neither reads nor reports any more.
  const uint64_t reads = Sim.RequestCount(kCmdOutputCode);
  Sim.ClearFaults();
  EXPECT_FALSE(WaitUntil([&] { return Sim.RequestCount(kCmdOutputCode) > reads; },
                         std::chrono::milliseconds(300)));
  EXPECT_EQ(Sink.Count(WM_LINK_LOST), lost);
}

TEST_F(QV2DevTest, DestroyingTheObjectSendsNoMessage) {
  Connect();
  const size_t before = Sink.All().size();
  Dev.reset();
  // Neither WM_DISCONNECTED nor anything else of the object's own; at most the report of a
  // poll pass that was already under way.
  const std::vector<TMessage> all = Sink.All();
  ASSERT_LE(all.size(), before + 1);
  for (size_t i = before; i < all.size(); ++i) EXPECT_EQ(all[i].Msg, WM_RAW_VALUE);
}

TEST_F(QV2DevTest, DestroyingAConnectingObjectEndsPromptly) {
  Sim.SetIdent("none");
  Dev = std::make_unique<QV2Dev>(&Sink, &PortInfo);
  ASSERT_TRUE(Sim.WaitFor([&] { return Sim.RequestCount(kCmdIdent) >= 1; }, kDeadline));
  Dev.reset();
  EXPECT_TRUE(Sink.All().empty());
}

}  // namespace
}  // namespace qvcal::qv2::test
