// Link engine benchmarks (run by hand, see docs/measurements.md):
//
//   BM_RawRoundTrip      the floor: one thread writes a request frame to a pty, polls and reads
//                        the reply frame itself, no engine involved
//   BM_TransactRoundTrip the same exchange through TSLIPWork::Transact (reader thread, reply
//                        matching, hand-over to the waiting caller); reports vs_raw, its time
//                        as a multiple of the floor (goal: at most 1.3)
//   BM_RoundTripRatio    both exchanges in turn, one of each per iteration, so that load from
//                        elsewhere on the machine hits both alike: the figure for the goal
//   BM_IdleEngine        CPU used by a whole idle link engine over a stretch of wall time
//                        (goal: well under 1 % of a core); /0 closed port and no job,
//                        /1 open port with its job paused
//
// Both round trips talk to the same responder thread on the master side, which answers each
// request as soon as it has it. --idle_seconds=N sets the idle stretch (default 10).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "link/slip_work.h"
#include "tests/support/pty.h"

namespace {

using qvcal::Bytes;

double gIdleSeconds = 10;
double gRawNs = 0;  // mean round trips of BM_RoundTripRatio's last run
double gTransactNs = 0;

const Bytes kRequest{0xFF, 0x02, 0xFF};  // command 2, no data

Bytes Answer(const Bytes& Packet) {
  Bytes r{0xFF, Packet.size() > 1 ? Packet[1] : uint8_t{0}, 0x34, 0x12, 0};
  r[4] = qvcal::SumChecksum(r.data(), 4);
  return qvcal::EncodeFrame(r);
}

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int OpenRaw(const std::string& Path) {
  const int fd = ::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
  ::tcflush(fd, TCIOFLUSH);
  return fd;
}

// The floor: a single thread that writes the request and polls for the whole reply itself.
class TRawClient {
 public:
  explicit TRawClient(const std::string& Path) : Fd(OpenRaw(Path)) {}
  ~TRawClient() { ::close(Fd); }
  bool RoundTrip() {
    if (::write(Fd, Frame.data(), Frame.size()) != static_cast<ssize_t>(Frame.size())) {
      return false;
    }
    for (;;) {
      pollfd p{Fd, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) return false;
      const ssize_t n = ::read(Fd, Buf, sizeof Buf);
      for (ssize_t i = 0; i < n; ++i) {
        if (Buf[i] == qvcal::kFrameEnd) return true;
      }
    }
  }

 private:
  int Fd;
  const Bytes Frame = qvcal::EncodeFrame(kRequest);
  uint8_t Buf[4096];
};

// The same exchange through the link engine.
class TEngineClient {
 public:
  explicit TEngineClient(const std::string& Path) {
    Link.FramingMode = 0;
    Link.Open(Path, 115200);
  }
  bool RoundTrip() {
    int len = qvcal::kLinkBufferCapacity;
    return Link.Transact(2, kRequest.data(), static_cast<int>(kRequest.size()), Reply, len, 1000);
  }

 private:
  qvcal::TSLIPWork Link{nullptr, nullptr};
  uint8_t Reply[qvcal::kLinkBufferSize];
};

template <class TClient>
void BM_RoundTrip(benchmark::State& State) {
  qvcal::test::TPty pty;
  qvcal::test::TResponder dev(pty, Answer);
  auto client = std::make_unique<TClient>(pty.SlavePath());
  for (auto _ : State) {
    if (!client->RoundTrip()) {
      State.SkipWithError("no reply");
      break;
    }
  }
}
void BM_RawRoundTrip(benchmark::State& State) {
  BM_RoundTrip<TRawClient>(State);
}
void BM_TransactRoundTrip(benchmark::State& State) {
  BM_RoundTrip<TEngineClient>(State);
}
BENCHMARK(BM_RawRoundTrip)->UseRealTime();
BENCHMARK(BM_TransactRoundTrip)->UseRealTime();

// Medians rather than means: a burst of load from elsewhere on the machine shifts a mean a lot
// and a median hardly at all.
double Median(std::vector<double>& V) {
  if (V.empty()) return 0;
  std::nth_element(V.begin(), V.begin() + static_cast<long>(V.size() / 2), V.end());
  return V[V.size() / 2];
}

void BM_RoundTripRatio(benchmark::State& State) {
  qvcal::test::TPty rawPty, enginePty;
  qvcal::test::TResponder rawDev(rawPty, Answer), engineDev(enginePty, Answer);
  TRawClient raw(rawPty.SlavePath());
  auto engine = std::make_unique<TEngineClient>(enginePty.SlavePath());
  using TClock = std::chrono::steady_clock;
  std::vector<double> rawNs, engineNs;
  rawNs.reserve(static_cast<size_t>(State.max_iterations));
  engineNs.reserve(static_cast<size_t>(State.max_iterations));
  for (auto _ : State) {
    const auto t0 = TClock::now();
    const bool a = raw.RoundTrip();
    const auto t1 = TClock::now();
    const bool b = engine->RoundTrip();
    const auto t2 = TClock::now();
    if (!a || !b) {
      State.SkipWithError("no reply");
      break;
    }
    rawNs.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    engineNs.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count());
  }
  gRawNs = Median(rawNs);
  gTransactNs = Median(engineNs);
  State.counters["raw_us"] = gRawNs / 1000;
  State.counters["transact_us"] = gTransactNs / 1000;
  State.counters["vs_raw"] = gTransactNs / gRawNs;
}
BENCHMARK(BM_RoundTripRatio)->UseRealTime();

void BM_IdleEngine(benchmark::State& State) {
  const bool withPort = State.range(0) == 1;
  qvcal::test::TPty pty;
  double cpuPercent = 0;
  for (auto _ : State) {
    qvcal::TSLIPWork link(nullptr, nullptr);
    if (withPort) {
      link.SetJob([] {});
      link.Pause();
      link.Open(pty.SlavePath(), 115200);
      link.Pause();  // Open resumes
    }
    // Let the threads settle into their waits before measuring.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double cpu0 = CpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(gIdleSeconds));
    const double cpu = CpuSeconds() - cpu0;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    cpuPercent = 100.0 * cpu / wall;
  }
  State.counters["cpu_percent"] = cpuPercent;
}
BENCHMARK(BM_IdleEngine)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Our own flag first; Google Benchmark refuses flags it does not know.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--idle_seconds=", 15) == 0) {
      gIdleSeconds = std::atof(argv[i] + 15);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gRawNs > 0 && gTransactNs > 0) {
    std::printf(
        "Round trip (medians): Transact %.1f us, raw loop %.1f us, ratio %.2f (goal <= 1.30)\n",
        gTransactNs / 1000, gRawNs / 1000, gTransactNs / gRawNs);
  }
  return 0;
}
