// The meter client and the simulated meter, over both of the meter's lines (its
// pseudo-terminal and its TCP socket): identity, readings, and each fault ending the reading
// with a message that says what went wrong.
#include "sim/meter_sim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "meter/meter.h"
#include "meter/meter_channel.h"
#include "meter/meter_poller.h"

namespace qvcal::meter {
namespace {

using sim::TMeterFault;
using sim::TMeterSim;

enum class TLine { Pty, Tcp };

// Each test gets a fresh simulator whose readings come from the lambda over LoopMa, so a test
// changes what the meter reads by assigning LoopMa alone.
class MeterOverLine : public ::testing::TestWithParam<TLine> {
 protected:
  void SetUp() override { ASSERT_TRUE(Sim.Start(0)); }

  // Failures here are EXPECTs because gtest's ASSERT macros need a void function; a failed parse
  // or open returns null, and each caller stops on that with ASSERT_TRUE.
  std::unique_ptr<TMeter> Open(
      std::chrono::milliseconds Timeout = std::chrono::milliseconds(2000)) {
    TMeterSource s;
    std::string error;
    const std::string address = GetParam() == TLine::Pty
                                    ? "serial:" + Sim.PtyPath()
                                    : "tcp:127.0.0.1:" + std::to_string(Sim.TcpPort());
    EXPECT_TRUE(ParseMeterAddress(address, s, error)) << error;
    TMeterOptions o;
    o.Timeout = Timeout;
    auto meter = OpenMeter(s, o, error);
    EXPECT_TRUE(meter) << error;
    return meter;
  }

  std::atomic<double> LoopMa{12.0};
  // Declared after LoopMa, so it is built after the value its lambda reads and destroyed before
  // it.
  TMeterSim Sim{[this] { return LoopMa.load(); }};
};

TEST_P(MeterOverLine, identifiesAndReadsTheLoopCurrent) {
  Sim.SetIdentity("ACME,DMM-7,MY1234,1.0");
  auto meter = Open();
  ASSERT_TRUE(meter);
  TMeterIdentity id;
  std::string error;
  ASSERT_TRUE(meter->Identify(id, error)) << error;
  EXPECT_EQ(id.Maker, "ACME");
  EXPECT_EQ(id.Model, "DMM-7");
  EXPECT_EQ(id.Serial, "MY1234");
  for (double ma : {4.0, 12.345678, 20.0, 0.0}) {
    LoopMa = ma;
    const TMeterReading r = meter->ReadMa();
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_NEAR(r.Ma, ma, 1e-6);
  }
  // Only the four ReadMa calls count; Identify adds nothing to the count.
  EXPECT_EQ(Sim.ReadingCount(), 4u);
}

TEST_P(MeterOverLine, eachFaultEndsTheReadingWithItsReason) {
  struct TCase {
    TMeterFault Fault;
    const char* ErrorPart;
  };
  const TCase cases[] = {{TMeterFault::NoAnswer, "no answer to READ?"},
                         {TMeterFault::Garbage, "not a reading"},
                         {TMeterFault::Overload, "overload"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(sim::MeterFaultName(c.Fault));
    // A fresh meter per case with a 300 ms timeout; the one before is freed at the end of each
    // pass, and ClearFaults keeps its fault from reaching the next case.
    auto meter = Open(std::chrono::milliseconds(300));
    ASSERT_TRUE(meter);
    Sim.SetFault(c.Fault, true);
    const TMeterReading r = meter->ReadMa();
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find(c.ErrorPart), std::string::npos) << r.Error;
    Sim.ClearFaults();
  }
}

TEST_P(MeterOverLine, aSlowReadingWithinTheTimeOutCountsAndOneBeyondItEndsTheMeter) {
  Sim.SetReadDelay(100);
  auto meter = Open(std::chrono::milliseconds(2000));
  ASSERT_TRUE(meter);
  EXPECT_TRUE(meter->ReadMa().Ok);
  meter.reset();  // a serial line takes one program at a time

  // 30 ms against a delay of 300: the answer comes only after this meter has given up.
  auto impatient = Open(std::chrono::milliseconds(30));
  ASSERT_TRUE(impatient);
  Sim.SetReadDelay(300);
  LoopMa = 5.0;
  EXPECT_NE(impatient->ReadMa().Error.find("no answer"), std::string::npos);
  // Its late answer (5 mA) must never count as the next reading's.
  Sim.SetReadDelay(0);
  LoopMa = 15.0;
  // After a timed-out read the meter refuses further reads and asks to be opened again, rather
  // than taking the late 5 mA answer for this 15 mA one.
  const TMeterReading after = impatient->ReadMa();
  EXPECT_FALSE(after.Ok);
  EXPECT_NE(after.Error.find("open it again"), std::string::npos) << after.Error;
}

TEST_P(MeterOverLine, anInstrumentThatIsNoMeterIsRefusedAtIdentification) {
  // A lone reading, without the comma-separated fields of an identity.
  Sim.SetIdentity("+1.200E-02");
  auto meter = Open();
  ASSERT_TRUE(meter);
  TMeterIdentity id;
  std::string error;
  EXPECT_FALSE(meter->Identify(id, error));
  EXPECT_NE(error.find("not a SCPI identification"), std::string::npos) << error;
  // An endless answer is refused, never buffered on.
  Sim.SetIdentity(std::string(3 * kMaxLineBytes, 'A'));
  EXPECT_FALSE(meter->Identify(id, error));
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Lines, MeterOverLine, ::testing::Values(TLine::Pty, TLine::Tcp),
                         [](const auto& Info) { return Info.param == TLine::Pty ? "pty" : "tcp"; });

// The readings a poller hands over, and a wait for some of them with a deadline.
struct TCollected {
  std::mutex Mutex;
  std::condition_variable Cv;
  std::vector<TMeterReading> Readings;
  // Notifies after the lock is released, so a woken waiter does not block at once on the mutex.
  void Add(const TMeterReading& R) {
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Readings.push_back(R);
    }
    Cv.notify_all();
  }
  // False if fewer than Count readings come within 5 s; the predicate also covers spurious
  // wake-ups.
  bool WaitFor(size_t Count) {
    std::unique_lock<std::mutex> lock(Mutex);
    return Cv.wait_for(lock, std::chrono::seconds(5), [&] { return Readings.size() >= Count; });
  }
};

TEST_P(MeterOverLine, aPollerReadsOnItsOwnThreadAndEndsAtTheFirstFailure) {
  auto meter = Open(std::chrono::milliseconds(300));
  ASSERT_TRUE(meter);
  TCollected got;
  TMeterPoller poller(std::move(meter), std::chrono::milliseconds(5),
                      [&](const TMeterReading& R) { got.Add(R); });
  ASSERT_TRUE(got.WaitFor(3));
  Sim.SetFault(TMeterFault::Garbage, true);
  // Readings go on until the first failure, which is the last.
  ASSERT_TRUE(got.WaitFor(4));
  // The lock is held across the wait and the checks below, so the poller cannot append while they
  // read; wait_for releases it while waiting.
  std::unique_lock<std::mutex> lock(got.Mutex);
  ASSERT_TRUE(
      got.Cv.wait_for(lock, std::chrono::seconds(5), [&] { return !got.Readings.back().Ok; }));
  const size_t count = got.Readings.size();
  for (size_t i = 0; i + 1 < count; ++i) EXPECT_NEAR(got.Readings[i].Ma, 12.0, 1e-6);
  // Released before Stop, so a callback still inside Add is not held up by this thread while the
  // poller stops.
  lock.unlock();
  poller.Stop();
  // An unchanged count after Stop shows that no reading followed the first failure.
  EXPECT_EQ(got.Readings.size(), count);
  EXPECT_NE(got.Readings.back().Error.find("not a reading"), std::string::npos);
}

TEST(TcpMeter, aPortNoOneListensOnIsSaidSo) {
  TMeterSim sim([] { return 4.0; });
  ASSERT_TRUE(sim.Start(0));
  const int port = sim.TcpPort();
  sim.Stop();  // the port is free again
  TMeterSource s;
  std::string error;
  ASSERT_TRUE(ParseMeterAddress("tcp:127.0.0.1:" + std::to_string(port), s, error));
  // With default options the refusal comes at open, not at a first read.
  EXPECT_FALSE(OpenMeter(s, {}, error));
  EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
}

}  // namespace
}  // namespace qvcal::meter
