// First-family table write benchmark (run by hand, see docs/measurements.md):
//
//   BM_TableWrite  the end-to-end time of QV2Dev::WriteTable (the ready query and the 16 chunk
//                  exchanges of 512 image bytes) over a line paced at 115200 baud 8N1 in both
//                  directions, against the simulator. Reports wire_ms, the wire time of every
//                  byte that crossed the line (10 bits a byte, both directions), and ratio,
//                  the measured time as a multiple of it (goal: at most 1.1).
//
// The line: the simulator paces its replies itself; the requests go through a relay between
// the tool's pseudo-terminal and the simulator's, which lets each byte through only when it
// would have left a real wire (in slices of 16 bytes, like the simulator's replies). Replies
// pass the relay unchanged. Every byte is counted on its way through.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "qv2/qv2_dev.h"
#include "sim/simulator.h"
#include "tests/support/pty.h"

namespace {

using TClock = std::chrono::steady_clock;
constexpr auto kByteTime = std::chrono::nanoseconds(1000000000LL * 10 / 115200);
constexpr size_t kSlice = 16;

class TNullSink : public qvcal::TWindowSink {
 public:
  intptr_t SendMessage(unsigned, intptr_t, intptr_t) override { return 0; }
  void ShowErrorBox(const std::string&) override {}
};

bool WriteAll(int Fd, const uint8_t* Data, size_t Count) {
  while (Count > 0) {
    const ssize_t n = ::write(Fd, Data, Count);
    if (n > 0) {
      Data += n;
      Count -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{Fd, POLLOUT, 0};
    ::poll(&p, 1, 100);
  }
  return true;
}

// Relays between the tool's pty (its master) and the simulator's port (its slave), pacing the
// tool-to-transmitter direction at the wire speed.
class TPacedLine {
 public:
  TPacedLine(qvcal::test::TPty& ToolSide, const std::string& SimPath) : Tool(ToolSide) {
    SimFd = ::open(SimPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (SimFd >= 0) {
      termios tio{};
      ::tcgetattr(SimFd, &tio);
      ::cfmakeraw(&tio);
      ::tcsetattr(SimFd, TCSANOW, &tio);
    }
    if (::pipe(Wake) != 0) Wake[0] = Wake[1] = -1;
    Thread = std::thread([this] { Run(); });
  }
  ~TPacedLine() {
    Quit.store(true);
    if (Wake[1] >= 0) (void)!::write(Wake[1], "x", 1);
    Thread.join();
    for (int fd : {SimFd, Wake[0], Wake[1]}) {
      if (fd >= 0) ::close(fd);
    }
  }
  bool Ok() const { return SimFd >= 0 && Wake[0] >= 0; }

  void ResetCounts() {
    ToDevice.store(0);
    ToTool.store(0);
  }
  uint64_t Bytes() const { return ToDevice.load() + ToTool.load(); }

 private:
  struct TQueued {
    uint8_t Byte;
    TClock::time_point Due;  // when its last bit would have left the wire
  };

  void Run() {
    std::deque<TQueued> queue;
    TClock::time_point lineFree = TClock::now();
    uint8_t buf[4096];
    while (!Quit.load()) {
      // Sleep until the next slice is due, or until bytes come.
      timespec ts{};
      const timespec* tsp = nullptr;
      if (!queue.empty()) {
        const size_t last = std::min(kSlice, queue.size()) - 1;
        const auto wait = std::max(queue[last].Due - TClock::now(), TClock::duration::zero());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        ts.tv_sec = static_cast<time_t>(ns / 1000000000);
        ts.tv_nsec = static_cast<long>(ns % 1000000000);
        tsp = &ts;
      }
      pollfd fds[3] = {{Tool.MasterFd(), POLLIN, 0}, {SimFd, POLLIN, 0}, {Wake[0], POLLIN, 0}};
      const int r = ::ppoll(fds, 3, tsp, nullptr);
      if (r < 0 && errno != EINTR) break;
      if (fds[0].revents & POLLIN) {
        const ssize_t n = ::read(Tool.MasterFd(), buf, sizeof buf);
        const auto now = TClock::now();
        for (ssize_t i = 0; i < n; ++i) {
          lineFree = std::max(lineFree, now) + kByteTime;
          queue.push_back({buf[i], lineFree});
        }
      }
      if (fds[1].revents & POLLIN) {
        const ssize_t n = ::read(SimFd, buf, sizeof buf);
        if (n > 0) {
          ToTool.fetch_add(static_cast<uint64_t>(n));
          WriteAll(Tool.MasterFd(), buf, static_cast<size_t>(n));
        }
      }
      // Let through every byte whose time has come.
      const auto now = TClock::now();
      size_t due = 0;
      while (due < queue.size() && queue[due].Due <= now) ++due;
      if (due > 0) {
        uint8_t out[4096];
        const size_t n = std::min(due, sizeof out);
        for (size_t i = 0; i < n; ++i) out[i] = queue[i].Byte;
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(n));
        ToDevice.fetch_add(n);
        WriteAll(SimFd, out, n);
      }
    }
  }

  qvcal::test::TPty& Tool;
  int SimFd = -1;
  int Wake[2] = {-1, -1};
  std::atomic<bool> Quit{false};
  std::atomic<uint64_t> ToDevice{0};
  std::atomic<uint64_t> ToTool{0};
  std::thread Thread;
};

void BM_TableWrite(benchmark::State& State) {
  qvcal::sim::TSimConfig config;
  config.Family = 1;
  config.Pace = true;
  qvcal::sim::TSimulator sim(config);
  if (!sim.Start()) {
    State.SkipWithError("no pseudo-terminal for the simulator");
    return;
  }
  qvcal::test::TPty toolSide;
  TPacedLine line(toolSide, sim.PortPath());
  if (!line.Ok()) {
    State.SkipWithError("cannot open the simulator's port");
    return;
  }
  qvcal::TPortInfo portInfo;
  portInfo.Set("SIM", toolSide.SlavePath());
  TNullSink sink;
  qvcal::qv2::QV2Dev dev(&sink, &portInfo);
  if (!qvcal::test::WaitFor([&] { return dev.Connected(); }, std::chrono::seconds(10))) {
    State.SkipWithError("transmitter did not connect");
    return;
  }
  qvcal::qv2::TTable& table = dev.Table;
  table.AppendPoint(400, false, 4.0);
  table.AppendPoint(2200, false, 12.0);
  table.AppendPoint(4000, false, 20.0);
  table.BuildImage(false);

  double wireSum = 0, measuredSum = 0;
  uint64_t bytes = 0;
  for (auto _ : State) {
    dev.Pause();  // a poll read under way finishes before the clock starts
    line.ResetCounts();
    const auto start = TClock::now();
    const bool ok = dev.WriteTable(nullptr);
    const auto end = TClock::now();
    bytes = line.Bytes();
    dev.Resume();
    if (!ok) {
      State.SkipWithError("table write failed");
      break;
    }
    const double measured = std::chrono::duration<double>(end - start).count();
    const double wire = static_cast<double>(bytes) * 10.0 / 115200.0;
    State.SetIterationTime(measured);
    measuredSum += measured;
    wireSum += wire;
  }
  if (wireSum > 0) {
    State.counters["wire_ms"] = wireSum * 1000.0 / static_cast<double>(State.iterations());
    State.counters["bytes"] = static_cast<double>(bytes);
    State.counters["ratio"] = measuredSum / wireSum;
  }
}

BENCHMARK(BM_TableWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
