// Everything that can happen to a link at once, for a bounded time: transactions from two
// threads, the job set, paused, resumed and detached, the port closed and reopened, and the
// simulated transmitter's cable pulled and plugged back in. Run under ThreadSanitizer in the
// tsan suite. No race, no deadlock (a watchdog ends the program if the threads do not come
// back), every transaction ends, and afterwards the link still works.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "link/frame_codec.h"
#include "link/slip_work.h"
#include "sim/simulator.h"
#include "tests/support/pty.h"

namespace qvcal {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr auto kStressTime = 3s;
constexpr int kTimeoutMs = 40;

// Aborts the program unless Disarm comes within the limit: a deadlock must not hang the suite.
class TWatchdog {
 public:
  explicit TWatchdog(std::chrono::seconds Limit)
      : Thread([this, Limit] {
          std::unique_lock<std::mutex> l(M);
          if (!Cv.wait_for(l, Limit, [this] { return Done; })) {
            std::fprintf(stderr, "link stress: threads did not come back: deadlock\n");
            std::abort();
          }
        }) {}
  ~TWatchdog() { Disarm(); }
  void Disarm() {
    {
      std::lock_guard<std::mutex> l(M);
      Done = true;
    }
    Cv.notify_all();
    if (Thread.joinable()) Thread.join();
  }

 private:
  std::mutex M;  // guards Done
  std::condition_variable Cv;
  bool Done = false;
  std::thread Thread;
};

struct TCounts {
  std::atomic<uint64_t> Started{0};
  std::atomic<uint64_t> Ended{0};
  std::atomic<uint64_t> Succeeded{0};
  std::atomic<uint64_t> JobPasses{0};
};

bool Ask(TSLIPWork& Link, uint8_t Cmd, TCounts& Counts) {
  uint8_t request[8];
  int len = sizeof request;
  if (!BuildShortPacket(Cmd, nullptr, 0, request, len)) return false;
  uint8_t reply[kLinkBufferSize];
  int replyLen = kLinkBufferCapacity;
  Counts.Started++;
  const bool ok = Link.Transact(Cmd, request, len, reply, replyLen, kTimeoutMs);
  Counts.Ended++;
  if (ok) {
    // In framing mode 0 only the reply to this very command is taken.
    EXPECT_GE(replyLen, 3);
    if (replyLen >= 3) {
      EXPECT_EQ(reply[1], Cmd);
    }
    Counts.Succeeded++;
  }
  return ok;
}

TEST(LinkStress, TransactionsJobChangesReopensAndUnplugsAtOnceAllEndAndRaceNothing) {
  sim::TSimulator sim;  // first family, answers at once
  ASSERT_TRUE(sim.Start());
  TCounts counts;
  TSLIPWork link(nullptr, nullptr);
  link.FramingMode = 0;
  link.Open(sim.PortPath(), 115200);
  ASSERT_TRUE(link.Port().IsOpen());

  const TSLIPWork::TJob poll = [&] {
    counts.JobPasses++;
    Ask(link, 2, counts);
  };
  const TSLIPWork::TJob idle = [&] { counts.JobPasses++; };

  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  TWatchdog watchdog(std::chrono::duration_cast<std::chrono::seconds>(kStressTime) + 60s);
  // Two threads of transactions; the bound per call is its time-out plus waits for the others.
  for (uint8_t cmd : {uint8_t{0}, uint8_t{1}}) {
    threads.emplace_back([&, cmd] {
      while (!stop) Ask(link, cmd, counts);
    });
  }
  // The job: set, paused, resumed, replaced, detached.
  threads.emplace_back([&] {
    std::minstd_rand rng(1);
    while (!stop) {
      switch (rng() % 6) {
        case 0:
          link.SetJob(poll);
          break;
        case 1:
          link.Pause();
          break;
        case 2:
          link.Resume();
          break;
        case 3:
          link.SetJob(idle);
          break;
        case 4:
          link.DetachJob();
          break;
        default:
          link.SetJob(nullptr);
          break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));  // pacing only
    }
  });
  // The port: closed and opened again, sometimes in one Reopen.
  threads.emplace_back([&] {
    std::minstd_rand rng(2);
    while (!stop) {
      if (rng() % 2) {
        link.Close();
        link.Open(sim.PortPath(), 115200);
      } else {
        link.Reopen(sim.PortPath(), 115200);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 40));  // pacing only
    }
  });
  // The cable: pulled and plugged back in.
  threads.emplace_back([&] {
    std::minstd_rand rng(3);
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 80));  // pacing only
      sim.Disconnect();
      std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 20));
      sim.Start();
    }
  });

  std::this_thread::sleep_for(kStressTime);  // the stress runs this long
  stop = true;
  for (auto& t : threads) t.join();
  link.DetachJob();
  watchdog.Disarm();

  std::printf("link stress: %llu transactions, %llu answered, %llu job passes\n",
              static_cast<unsigned long long>(counts.Ended.load()),
              static_cast<unsigned long long>(counts.Succeeded.load()),
              static_cast<unsigned long long>(counts.JobPasses.load()));
  EXPECT_EQ(counts.Started.load(), counts.Ended.load());
  EXPECT_GT(counts.Succeeded.load(), 0u);
  EXPECT_GT(counts.JobPasses.load(), 0u);

  // Afterwards the link works as before.
  if (!sim.Running()) {
    ASSERT_TRUE(sim.Start());
  }
  link.Resume();
  link.Open(sim.PortPath(), 115200);
  TCounts after;
  EXPECT_TRUE(test::WaitFor([&] { return Ask(link, 1, after); }, 10s));
}

}  // namespace
}  // namespace qvcal
