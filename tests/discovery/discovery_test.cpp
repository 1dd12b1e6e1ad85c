// Discovery end to end: real pseudo-terminals, simulated transmitters and small scripted
// responders, with injected port lists so that nothing but the test's own ports is opened.
#include <gtest/gtest.h>
#include <linux/kcmp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "discovery/connection.h"
#include "discovery/port_scan.h"
#include "discovery/protocol_determinate.h"
#include "qv2/qv2_dev.h"
#include "qv2_1/qv2_1_dev.h"
#include "sim/simulator.h"
#include "tests/discovery/test_sink.h"
#include "tests/support/open_files.h"
#include "tests/support/pty.h"

namespace qvcal {
namespace {

using namespace std::chrono_literals;
using TPortList = TRSLevel::TPortList;

// The three probes as they must appear on the wire, in order.
const Bytes kProbeRoundOnWire = {0xC0, 0xFF, 0x00, 0x01, 0xC1,  //
                                 0xC0, 0xFF, 0x00, 0x01, 0xC1,  //
                                 0xC0, 0x12, 0x3F, 0x00, 0x00, 0x08, 0x91, 0xD1, 0xC1};

// Whether two descriptors share one open file description (a port closed and opened again
// gets a new one, even under the same descriptor number).
bool SameOpenFile(int A, int B) {
  return ::syscall(SYS_kcmp, ::getpid(), ::getpid(), KCMP_FILE, A, B) == 0;
}

// Only the given ports, read at every pass (a simulator's path may change); the fallback list
// is always empty so the machine's own ports are never touched.
TPortLists RegistryOf(std::function<TPortList()> Ports) {
  TPortLists lists;
  lists.FromRegistry = [Ports](TPortList* List) {
    *List = Ports();
    return static_cast<int>(List->size());
  };
  lists.FromDosDevices = [](TPortList* List) {
    List->clear();
    return -1;
  };
  return lists;
}

test::TResponder::THandler Silent() {
  return [](const Bytes&) { return Bytes{}; };
}

sim::TSimConfig FamilyConfig(int Family) {
  sim::TSimConfig config;
  config.Family = Family;
  return config;
}

class DiscoveryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Window.Stop();
    Sink.SetHook(nullptr);
    Conn.Shutdown(Det);
  }

  void Make(TPortLists Lists) {
    Det = std::make_unique<TProtocolDet>(&Sink, &Conn, std::move(Lists));
  }

  test::TTestSink Sink;
  TConnection Conn;
  std::unique_ptr<TProtocolDet> Det;
  test::TWindowThread Window;  // first to go: no Stop or Start from it after the test
};

TEST_F(DiscoveryTest, firstFamilyOnThirdListedPortAfterTwoSilentOnes) {
  test::TPty silent1, silent2;
  test::TResponder r1(silent1, Silent()), r2(silent2, Silent());
  sim::TSimulator sim(FamilyConfig(1));
  ASSERT_TRUE(sim.Start());
  const std::string simPath = sim.PortPath();
  Make(RegistryOf([&] { return TPortList{silent1.SlavePath(), silent2.SlavePath(), simPath}; }));

  Det->Start();
  ASSERT_TRUE(Sink.WaitForCount(WM_CONNECTED, 1));

  EXPECT_EQ(Det->DeviceFamily(), 1);
  EXPECT_TRUE(Det->Found());
  EXPECT_EQ(Conn.PortInfo.Path(), simPath);
  EXPECT_EQ(Conn.PortInfo.Caption(), TRSLevel::PortNameFromPath(simPath) + " (reg)");
  ASSERT_NE(Conn.Dev2(), nullptr);
  EXPECT_EQ(Conn.Dev2_1(), nullptr);
  // Each silent port got exactly one round of probes and was closed again.
  ASSERT_TRUE(test::WaitFor([&] { return r2.RequestCount() >= 3; }));
  EXPECT_EQ(r1.Raw(), kProbeRoundOnWire);
  EXPECT_EQ(r2.Raw(), kProbeRoundOnWire);
  EXPECT_EQ(test::OpenCount(silent1.SlavePath()), 1);
  EXPECT_EQ(test::OpenCount(silent2.SlavePath()), 1);
  // Discovery's own link let go of the transmitter's port; the device holds it on its own.
  EXPECT_FALSE(Det->Link()->Port().IsOpen());
  EXPECT_EQ(test::OpenCount(simPath), 2);
  EXPECT_TRUE(test::WaitFor([&] { return Conn.Dev2()->Connected(); }));
  EXPECT_TRUE(Sink.WaitForCount(WM_RAW_VALUE, 1));
  EXPECT_EQ(Sink.Count(WM_DISCONNECTED), 0);
}

TEST_F(DiscoveryTest, fallbackListCaptionsItsPortsDos) {
  sim::TSimulator sim(FamilyConfig(1));
  ASSERT_TRUE(sim.Start());
  const std::string simPath = sim.PortPath();
  TPortLists lists;
  lists.FromRegistry = [](TPortList* List) {
    List->clear();
    return 0;
  };
  lists.FromDosDevices = [simPath](TPortList* List) {
    *List = {simPath};
    return 1;
  };
  Make(std::move(lists));

  Det->Start();
  ASSERT_TRUE(Sink.WaitForCount(WM_CONNECTED, 1));
  EXPECT_EQ(Conn.PortInfo.Caption(), TRSLevel::PortNameFromPath(simPath) + " (dos)");
}

TEST_F(DiscoveryTest, secondFamilyAnsweringOnlyTheThirdProbeKeepsDiscoverysLink) {
  sim::TSimulator sim(FamilyConfig(2));
  ASSERT_TRUE(sim.Start());
  const std::string simPath = sim.PortPath();
  Make(RegistryOf([&] { return TPortList{simPath}; }));

  Det->Start();
  ASSERT_TRUE(Sink.WaitForCount(WM_CONNECTED, 1));

  EXPECT_EQ(Det->DeviceFamily(), 2);
  ASSERT_NE(Conn.Dev2_1(), nullptr);
  EXPECT_EQ(Conn.Dev2(), nullptr);
  // The two short probes went unanswered; the addressed one was the first the device took.
  EXPECT_GE(sim.IgnoredCount(), 2u);
  const auto requests = sim.RecentRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front(), (Bytes{0x12, 0x3F, 0x00, 0x00, 0x08, 0x91, 0xD1}));
  // The port stays open on discovery's link, now the device's; nothing written for family 2.
  EXPECT_TRUE(Det->Link()->Port().IsOpen());
  EXPECT_EQ(test::OpenCount(simPath), 2);
  EXPECT_EQ(Conn.PortInfo.Path(), "");
  EXPECT_TRUE(Sink.WaitForCount(WM_CURRENT_VALUE, 1));
  // Stopped, the device lets its port go: another program that opens it gets the replies.
  Det->Stop();
  EXPECT_FALSE(Det->Link()->Port().IsOpen());
  EXPECT_EQ(test::OpenCount(simPath), 1);
  EXPECT_TRUE(test::WaitFor([&] { return !TRSLevel::PortInUse(simPath); }));
}

TEST_F(DiscoveryTest, fixedPortIsTheOnlyPortProbed) {
  test::TPty listed;
  test::TResponder r(listed, Silent());
  sim::TSimulator sim(FamilyConfig(1));
  ASSERT_TRUE(sim.Start());
  Make(RegistryOf([&] { return TPortList{listed.SlavePath()}; }));

  Det->SetManualPort("ttyQV7");
  EXPECT_EQ(Det->ManualPortPath(), "/dev/ttyQV7");
  Det->SetManualPort(sim.PortPath());
  EXPECT_EQ(Det->ManualPortPath(), sim.PortPath());
  Det->ManualPort = true;
  Det->Start();
  ASSERT_TRUE(Sink.WaitForCount(WM_CONNECTED, 1));

  EXPECT_EQ(Conn.PortInfo.Path(), sim.PortPath());
  EXPECT_EQ(Conn.PortInfo.Caption(), TRSLevel::PortNameFromPath(sim.PortPath()) + " (manual)");
  EXPECT_EQ(r.RequestCount(), 0u);
}

// A frame of two bytes that add up to zero passes the link's sum check but fits no family.
test::TResponder::THandler TooShortReply() {
  return [](const Bytes&) { return EncodeFrame(Bytes{0x01, 0xFF}); };
}

TEST_F(DiscoveryTest, replyOfNeitherFamilyInListScanGoesOnToNextPort) {
  test::TPty odd;
  test::TResponder r(odd, TooShortReply());
  sim::TSimulator sim(FamilyConfig(1));
  ASSERT_TRUE(sim.Start());
  const std::string simPath = sim.PortPath();
  Make(RegistryOf([&] { return TPortList{odd.SlavePath(), simPath}; }));

  Det->Start();
  ASSERT_TRUE(Sink.WaitForCount(WM_CONNECTED, 1));

  EXPECT_EQ(Det->DeviceFamily(), 1);
  EXPECT_EQ(Conn.PortInfo.Path(), simPath);
  EXPECT_EQ(r.RequestCount(), 1u);  // its first reply settled it
  EXPECT_EQ(test::OpenCount(odd.SlavePath()), 1);
}

TEST_F(DiscoveryTest, replyOfNeitherFamilyOnFixedPortIsProbedAgain) {
  test::TPty odd;
  test::TResponder r(odd, TooShortReply());
  Make(RegistryOf([] { return TPortList{}; }));
  Det->SetManualPort(odd.SlavePath());
  Det->ManualPort = true;

  Det->Start();
  ASSERT_TRUE(test::WaitFor([&] { return r.RequestCount() >= 3; }));
  EXPECT_EQ(Det->DeviceFamily(), TProtocolDet::kFamilyNone);
  EXPECT_TRUE(Det->Running());
  EXPECT_FALSE(Det->Found());

  Det->Stop();
  EXPECT_TRUE(test::WaitFor([&] { return test::OpenCount(odd.SlavePath()) == 1; }));
}

TEST_F(DiscoveryTest, stopDuringAConcurrentPassEndsItAndClosesEveryPort) {
  test::TPty silent1, silent2, silent3;
  test::TResponder r1(silent1, Silent()), r2(silent2, Silent()), r3(silent3, Silent());
  sim::TSimulator sim(FamilyConfig(1));
  ASSERT_TRUE(sim.Start());
  const std::string simPath = sim.PortPath();
  const TPortList ports = {silent1.SlavePath(), silent2.SlavePath(), silent3.SlavePath(), simPath};
  Make(RegistryOf([&] { return ports; }));

  Det->Start();
  // Every port is in its round at once: the transmitter has answered while the ports before it
  // are still being ruled out.
  ASSERT_TRUE(test::WaitFor([&] {
    return r1.RequestCount() >= 1 && r2.RequestCount() >= 1 && r3.RequestCount() >= 1 &&
           sim.ReplyCount() >= 1;
  }));
  Det->Stop();
  EXPECT_EQ(Sink.Count(WM_DISCONNECTED), 1);
  EXPECT_FALSE(Det->Running());

  for (const auto& path : ports) {
    EXPECT_TRUE(test::WaitFor([&] { return test::OpenCount(path) == 1; })) << path;
  }
  EXPECT_FALSE(Det->Link()->Port().IsOpen());
  // Nothing is found after the Stop, and no port gets another probe.
  const size_t before = r1.RequestCount() + r2.RequestCount() + r3.RequestCount();
  const uint64_t simBefore = sim.ExchangeCount();
  EXPECT_FALSE(Sink.WaitForCount(WM_CONNECTED, 1, 1000ms));
  EXPECT_EQ(r1.RequestCount() + r2.RequestCount() + r3.RequestCount(), before);
  EXPECT_EQ(sim.ExchangeCount(), simBefore);
  EXPECT_FALSE(Det->Found());
}

TEST_F(DiscoveryTest, unopenableAndSilentPortsBeforeTheTransmitter) {
  test::TPty silent;
  test::TResponder r(silent, Silent());
  sim::TSimulator sim(FamilyConfig(1));
  ASSERT_TRUE(sim.Start());
  const std::string simPath = sim.PortPath();
  const std::string missing = "/dev/qvcal-test-no-such-port";
  Make(RegistryOf([&] { return TPortList{missing, silent.SlavePath(), missing + "2", simPath}; }));

  Det->Start();
  ASSERT_TRUE(Sink.WaitForCount(WM_CONNECTED, 1));
  EXPECT_EQ(Det->DeviceFamily(), 1);
  EXPECT_EQ(Conn.PortInfo.Path(), simPath);
  // The silent port was ruled out by one whole round and let go; the transmitter's port is held
  // by its device alone.
  ASSERT_TRUE(test::WaitFor([&] { return r.RequestCount() >= 3; }));
  EXPECT_EQ(r.Raw(), kProbeRoundOnWire);
  EXPECT_EQ(test::OpenCount(silent.SlavePath()), 1);
  EXPECT_EQ(test::OpenCount(simPath), 2);
  EXPECT_EQ(Sink.Count(WM_DISCONNECTED), 0);
}

// Two transmitters: the one listed first is handed over even when the later one answers first
// (it answers probe 1 at once, while the first one answers late, or only probe 3).
struct TOrderCase {
  const char* Name;
  int FirstFamily;
  int FirstDelayMs;  // the first transmitter's replies leave this late (below the time-out)
  int LaterFamily;
};

class OrderTest : public DiscoveryTest, public ::testing::WithParamInterface<TOrderCase> {};

TEST_P(OrderTest, firstListedAnsweringPortWinsEvenWhenALaterOneAnswersFirst) {
  const TOrderCase& c = GetParam();
  sim::TSimulator first(FamilyConfig(c.FirstFamily)), later(FamilyConfig(c.LaterFamily));
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(later.Start());
  if (c.FirstDelayMs > 0) first.SetReplyDelay(c.FirstDelayMs);
  const std::string firstPath = first.PortPath(), laterPath = later.PortPath();
  Make(RegistryOf([&] { return TPortList{firstPath, laterPath}; }));

  Det->Start();
  ASSERT_TRUE(Sink.WaitForCount(WM_CONNECTED, 1));
  EXPECT_EQ(Det->DeviceFamily(), c.FirstFamily);
  EXPECT_GE(later.ReplyCount(), 1u);  // it did answer, and was passed over
  EXPECT_EQ(test::OpenCount(laterPath), 1);
  EXPECT_EQ(Det->FoundPortPath(), firstPath);
  if (c.FirstFamily == 1) {
    EXPECT_EQ(Conn.PortInfo.Path(), firstPath);
    EXPECT_EQ(Conn.Dev2_1(), nullptr);
    EXPECT_FALSE(Det->Link()->Port().IsOpen());
  } else {
    // Discovery's own link holds the port now, for the second-family device.
    EXPECT_EQ(Conn.Dev2(), nullptr);
    ASSERT_NE(Conn.Dev2_1(), nullptr);
    EXPECT_TRUE(Det->Link()->Port().IsOpen());
    EXPECT_TRUE(Sink.WaitForCount(WM_CURRENT_VALUE, 1));
  }
  EXPECT_EQ(test::OpenCount(firstPath), 2);
  // The later transmitter was only probed: nothing after its first reply.
  EXPECT_EQ(later.RequestCount(0) + later.RequestCount(8), later.ExchangeCount());
}

INSTANTIATE_TEST_SUITE_P(TwoTransmitters, OrderTest,
                         ::testing::Values(TOrderCase{"lateFirstFamily", 1, 80, 1},
                                           TOrderCase{"secondFamilyAnsweringOnlyProbe3", 2, 0, 1}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(DiscoveryTest, fixedPortStaysOpenBetweenRoundsUntilItChanges) {
  test::TPty fixed, other;
  test::TResponder r(fixed, Silent()), o(other, Silent());
  Make(RegistryOf([] { return TPortList{}; }));
  Det->SetManualPort(fixed.SlavePath());
  Det->ManualPort = true;

  Det->Start();
  ASSERT_TRUE(test::WaitFor([&] { return r.RequestCount() >= 1; }));
  // Seen open here, the port's descriptor is in place before this thread copies it.
  ASSERT_TRUE(Det->Link()->Port().IsOpen());
  // Hold on to the open files on the port now (the fixture's and discovery's)...
  std::vector<int> held;
  for (int fd : test::DescriptorsOn(fixed.SlavePath())) held.push_back(::dup(fd));
  ASSERT_EQ(held.size(), 2u);
  ASSERT_TRUE(test::WaitFor([&] { return r.RequestCount() >= 9; }));
  // ...three rounds later every descriptor on the port is still one of them: never reopened.
  for (int fd : test::DescriptorsOn(fixed.SlavePath())) {
    if (std::find(held.begin(), held.end(), fd) != held.end()) continue;
    EXPECT_TRUE(SameOpenFile(fd, held[0]) || SameOpenFile(fd, held[1])) << "reopened";
  }
  EXPECT_EQ(test::OpenCount(fixed.SlavePath()), 4);  // two held here, the fixture's, discovery's
  EXPECT_TRUE(Det->Link()->Port().IsOpen());
  for (int fd : held) ::close(fd);

  // Another fixed port: the old one is let go, the new one probed.
  Det->SetManualPort(other.SlavePath());
  ASSERT_TRUE(test::WaitFor([&] { return o.RequestCount() >= 1; }));
  EXPECT_EQ(test::OpenCount(fixed.SlavePath()), 1);
  EXPECT_EQ(test::OpenCount(other.SlavePath()), 2);

  Det->Stop();
  EXPECT_TRUE(test::WaitFor([&] { return test::OpenCount(other.SlavePath()) == 1; }));
  EXPECT_FALSE(Det->Link()->Port().IsOpen());
}

TEST(PortScanTest, boundedEnginesSettleEveryPortInListOrder) {
  test::TPty p0, p1, p2, p3;
  test::TResponder r0(p0, Silent()), r1(p1, Silent()), r2(p2, Silent()), r3(p3, Silent());
  const TPortList ports = {p0.SlavePath(), "/dev/qvcal-test-no-such-port", p1.SlavePath(),
                           p2.SlavePath(), p3.SlavePath()};
  TPortScan scan([] { return true; }, 2);
  std::vector<std::pair<size_t, TPortScan::TOutcome>> told;
  EXPECT_EQ(scan.Run(ports,
                     [&](size_t Index, const TPortScan::TResult& Result) {
                       told.emplace_back(Index, Result.Outcome);
                       return false;
                     }),
            -1);
  using O = TPortScan::TOutcome;
  EXPECT_EQ(
      told,
      (std::vector<std::pair<size_t, O>>{
          {0, O::Silent}, {1, O::Unopenable}, {2, O::Silent}, {3, O::Silent}, {4, O::Silent}}));
  EXPECT_EQ(scan.EngineCount(), 2);  // never more than two ports open at once
  for (auto* r : {&r0, &r1, &r2, &r3}) {
    // The responder's thread may read the last probe a little after its time-out has passed.
    EXPECT_TRUE(test::WaitFor([&] { return r->RequestCount() >= 3; }));
    EXPECT_EQ(r->Raw(), kProbeRoundOnWire);
  }
  for (const auto& path : ports) EXPECT_LE(test::OpenCount(path), 1) << path;
}

// A port whose open does not return (a radio link out of reach can keep it for seconds) is
// counted silent once a round's time is over: the transmitter after it is found without
// waiting for that open.
TEST(PortScanTest, aPortWhoseOpenBlocksIsSilentWhenItsRoundIsOver) {
  sim::TSimulator dev(FamilyConfig(1));
  ASSERT_TRUE(dev.Start());
  const std::string stuck = "/dev/qvcal-test-open-blocks";
  std::mutex lock;
  std::condition_variable released;
  bool release = false;
  TPortScan scan([] { return true; }, TPortScan::kMaxConcurrent,
                 [&](TSLIPWork& Link, const std::string& Path) {
                   if (Path == stuck) {
                     std::unique_lock<std::mutex> l(lock);
                     released.wait(l, [&] { return release; });
                   }
                   Link.Open(Path, kProbeBaudRate);
                 });
  const auto letGo = [&] {
    {
      std::lock_guard<std::mutex> l(lock);
      release = true;
    }
    released.notify_all();
  };
  // Should the scan wait for the open after all, let it go after a while: the test then fails
  // instead of hanging.
  std::atomic<bool> scanned{false};
  std::thread watchdog([&] {
    if (!test::WaitFor([&] { return scanned.load(); }, 20s)) letGo();
  });
  std::vector<std::pair<size_t, TPortScan::TOutcome>> told;
  const int winner =
      scan.Run({stuck, dev.PortPath()}, [&](size_t Index, const TPortScan::TResult& Result) {
        told.emplace_back(Index, Result.Outcome);
        return Result.Outcome == TPortScan::TOutcome::Answered;
      });
  bool waitedForTheOpen;
  {
    std::lock_guard<std::mutex> l(lock);
    waitedForTheOpen = release;
  }
  scanned = true;
  watchdog.join();
  letGo();
  EXPECT_FALSE(waitedForTheOpen);
  EXPECT_EQ(winner, 1);
  using O = TPortScan::TOutcome;
  EXPECT_EQ(told, (std::vector<std::pair<size_t, O>>{{0, O::Silent}, {1, O::Answered}}));
  // The engine stuck in the open closes what it opened once the open returns.
  EXPECT_TRUE(test::WaitFor([&] { return test::OpenCount(dev.PortPath()) <= 1; }));
}

// Thirty-two silent ports ahead of the transmitter are probed all at once: every one has its
// first probe before any has its third, and the transmitter is found in the first pass.
TEST_F(DiscoveryTest, transmitterBehindThirtyTwoSilentPortsIsFoundInTheFirstPass) {
  constexpr int kSilent = 32;
  std::atomic<bool> thirdProbeSeen{false};
  std::atomic<int> lateFirstProbes{0};
  std::vector<std::unique_ptr<test::TPty>> ptys;
  std::vector<std::unique_ptr<std::atomic<int>>> probes;
  std::vector<std::unique_ptr<test::TResponder>> silent;
  TPortList ports;
  for (int i = 0; i < kSilent; ++i) {
    ptys.push_back(std::make_unique<test::TPty>());
    probes.push_back(std::make_unique<std::atomic<int>>(0));
    std::atomic<int>* count = probes.back().get();
    silent.push_back(std::make_unique<test::TResponder>(*ptys.back(), [&, count](const Bytes&) {
      const int n = ++*count;
      if (n == 1 && thirdProbeSeen) ++lateFirstProbes;
      if (n == 3) thirdProbeSeen = true;
      return Bytes{};
    }));
    ports.push_back(ptys.back()->SlavePath());
  }
  sim::TSimulator dev(FamilyConfig(1));
  ASSERT_TRUE(dev.Start());
  ports.push_back(dev.PortPath());
  Make(RegistryOf([ports] { return ports; }));
  Det->Start();
  ASSERT_TRUE(Sink.WaitForCount(WM_CONNECTED, 1));
  EXPECT_EQ(Det->DeviceFamily(), 1);
  for (auto& r : silent) {
    EXPECT_TRUE(test::WaitFor([&] { return r->RequestCount() >= 3; }));
    EXPECT_EQ(r->Raw(), kProbeRoundOnWire) << "one round each, no second pass";
  }
  EXPECT_EQ(lateFirstProbes.load(), 0) << "ports waited for others' rounds to end";
}

class HandedOverTest : public DiscoveryTest, public ::testing::WithParamInterface<int> {
 protected:
  bool DeviceConnected() const {
    return GetParam() == 1 ? Conn.Dev2() && Conn.Dev2()->Connected()
                           : Conn.Dev2_1() && Conn.Dev2_1()->Connected();
  }
  const void* Device() const {
    return GetParam() == 1 ? static_cast<const void*>(Conn.Dev2())
                           : static_cast<const void*>(Conn.Dev2_1());
  }
  // The request the device's poll job sends over and over.
  uint8_t PollCmd() const { return GetParam() == 1 ? 2 : 48; }
};

TEST_P(HandedOverTest, startDoesNothingAndStopDisconnectsTwice) {
  sim::TSimulator sim(FamilyConfig(GetParam()));
  ASSERT_TRUE(sim.Start());
  const std::string simPath = sim.PortPath();
  Make(RegistryOf([&] { return TPortList{simPath}; }));
  Det->Start();
  ASSERT_TRUE(Sink.WaitForCount(WM_CONNECTED, 1));
  ASSERT_TRUE(test::WaitFor([&] { return DeviceConnected(); }));

  // A second Start while the device holds the transmitter: no probe reaches it, the device
  // keeps polling undisturbed.
  const uint64_t probesBefore = sim.RequestCount(GetParam() == 1 ? 0 : 8);
  const uint64_t pollsBefore = sim.RequestCount(PollCmd());
  Det->Start();
  ASSERT_TRUE(sim.WaitFor([&] { return sim.RequestCount(PollCmd()) >= pollsBefore + 30; }, 10s));
  EXPECT_EQ(sim.RequestCount(GetParam() == 1 ? 0 : 8), probesBefore);
  EXPECT_TRUE(Det->Found());
  EXPECT_TRUE(DeviceConnected());
  EXPECT_EQ(Sink.Count(WM_DISCONNECTED), 0);

  Det->Stop();
  EXPECT_EQ(Sink.Count(WM_DISCONNECTED), 2);  // the device's and discovery's
  EXPECT_FALSE(DeviceConnected());
  EXPECT_FALSE(Det->Found());
  EXPECT_FALSE(Det->Running());
}

TEST_P(HandedOverTest, lostLinkFindsTheSameTransmitterAndRestartsItsDevice) {
  sim::TSimulator sim(FamilyConfig(GetParam()));
  ASSERT_TRUE(sim.Start());
  const std::string simPath = sim.PortPath();
  Make(RegistryOf([&] { return TPortList{simPath}; }));
  // What the window does on WM_LINK_LOST, on its own thread once the send has returned.
  Sink.SetHook([this](unsigned Msg) {
    if (Msg != WM_LINK_LOST) return;
    Window.Post([this] {
      Det->Stop();
      Det->Start();
    });
  });
  Det->Start();
  ASSERT_TRUE(Sink.WaitForCount(WM_CONNECTED, 1));
  ASSERT_TRUE(test::WaitFor([&] { return DeviceConnected(); }));
  const void* device = Device();

  sim.SetFault(sim::TFault::NoAnswer, true);
  ASSERT_TRUE(Sink.WaitForCount(WM_LINK_LOST, 1));
  ASSERT_TRUE(Sink.WaitForCount(WM_DISCONNECTED, 2));
  ASSERT_TRUE(test::WaitFor([&] { return Det->Running() && !Det->Found(); }));
  EXPECT_FALSE(DeviceConnected());

  sim.SetFault(sim::TFault::NoAnswer, false);
  ASSERT_TRUE(Sink.WaitForCount(WM_CONNECTED, 2));
  EXPECT_EQ(Device(), device);
  EXPECT_EQ(Det->DeviceFamily(), GetParam());
  EXPECT_TRUE(test::WaitFor([&] { return DeviceConnected(); }));
  if (GetParam() == 1) {
    EXPECT_EQ(Conn.PortInfo.Path(), simPath);
  }
}

TEST_P(HandedOverTest, shutdownEndsEverythingWithoutAMessage) {
  sim::TSimulator sim(FamilyConfig(GetParam()));
  ASSERT_TRUE(sim.Start());
  const std::string simPath = sim.PortPath();
  Make(RegistryOf([&] { return TPortList{simPath}; }));
  Det->Start();
  ASSERT_TRUE(Sink.WaitForCount(WM_CONNECTED, 1));
  ASSERT_TRUE(test::WaitFor([&] { return DeviceConnected(); }));

  Conn.Shutdown(Det);

  EXPECT_EQ(Det, nullptr);
  EXPECT_EQ(Conn.Dev2(), nullptr);
  EXPECT_EQ(Conn.Dev2_1(), nullptr);
  EXPECT_EQ(Sink.Count(WM_DISCONNECTED), 0);
  EXPECT_EQ(test::OpenCount(simPath), 1);  // only the simulator's own descriptor
  // Nothing talks to the transmitter or the window any more (a request already on the wire
  // may still be read by the simulator).
  const size_t messages = Sink.Sequence().size();
  const uint64_t exchanges = sim.ExchangeCount();
  EXPECT_FALSE(sim.WaitFor([&] { return sim.ExchangeCount() > exchanges + 1; }, 300ms));
  EXPECT_EQ(Sink.Sequence().size(), messages);
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, HandedOverTest, ::testing::Values(1, 2),
                         [](const auto& Info) { return "family" + std::to_string(Info.param); });

TEST_F(DiscoveryTest, shutdownDuringSearchReturnsWithoutAMessage) {
  test::TPty silent;
  test::TResponder r(silent, Silent());
  Make(RegistryOf([&] { return TPortList{silent.SlavePath()}; }));
  Det->Start();
  ASSERT_TRUE(test::WaitFor([&] { return r.RequestCount() >= 1; }));

  Conn.Shutdown(Det);

  EXPECT_TRUE(Sink.Sequence().empty());
  EXPECT_EQ(test::OpenCount(silent.SlavePath()), 1);
}

}  // namespace
}  // namespace qvcal
