// Time from Start to the transmitter being found (handed over) and to WM_CONNECTED, with a
// simulated first-family transmitter alone and behind four listed ports that never answer,
// measured in turn within one run; and how long Stop takes during a search.
//
// The listed ports are probed all at once, but the first port in list order that answers wins:
// the transmitter's answer (within the first probe's 160 ms, after the pass's own 50 ms) waits
// until the silent ports before it have been ruled out, each by three probes of 160 ms. So the
// design gives about 110 ms to found alone and about 530 ms behind silent ports, however many;
// WM_CONNECTED adds the device's own connect (two 100 ms pauses and an identification).
// Counters: the means alone_found_ms, alone_connected_ms, behind_found_ms, behind_connected_ms,
// and found_ratio, connected_ratio = behind / alone.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "discovery/connection.h"
#include "discovery/protocol_determinate.h"
#include "sim/simulator.h"
#include "tests/support/open_files.h"
#include "tests/support/pty.h"

namespace {

using TClock = std::chrono::steady_clock;

// Records the moment of the first WM_CONNECTED.
class TTimingSink : public qvcal::TWindowSink {
 public:
  intptr_t SendMessage(unsigned Msg, intptr_t, intptr_t) override {
    if (Msg == qvcal::WM_CONNECTED) {
      std::lock_guard<std::mutex> lock(Mutex);
      if (!Connected) {
        Connected = true;
        ConnectedAt = TClock::now();
      }
      Changed.notify_all();
    }
    return 0;
  }
  void ShowErrorBox(const std::string&) override {}

  bool WaitConnected(TClock::time_point& At, std::chrono::seconds Timeout) {
    std::unique_lock<std::mutex> lock(Mutex);
    if (!Changed.wait_for(lock, Timeout, [this] { return Connected; })) return false;
    At = ConnectedAt;
    return true;
  }

 private:
  std::mutex Mutex;  // guards Connected and ConnectedAt
  std::condition_variable Changed;
  bool Connected = false;
  TClock::time_point ConnectedAt;
};

double Ms(TClock::duration D) {
  return std::chrono::duration<double, std::milli>(D).count();
}

qvcal::TPortLists ListOf(const std::vector<std::string>& Ports) {
  qvcal::TPortLists lists;
  lists.FromRegistry = [Ports](qvcal::TRSLevel::TPortList* List) {
    *List = Ports;
    return static_cast<int>(List->size());
  };
  lists.FromDosDevices = [](qvcal::TRSLevel::TPortList* List) {
    List->clear();
    return -1;
  };
  return lists;
}

// Four pseudo-terminals whose far end takes every request and never answers.
struct TSilentPorts {
  static constexpr int kCount = 4;
  qvcal::test::TPty Ptys[kCount];
  std::unique_ptr<qvcal::test::TResponder> Responders[kCount];
  TSilentPorts() {
    for (int i = 0; i < kCount; ++i) {
      Responders[i] = std::make_unique<qvcal::test::TResponder>(
          Ptys[i], [](const qvcal::Bytes&) { return qvcal::Bytes{}; });
    }
  }
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const auto& p : Ptys) paths.push_back(p.SlavePath());
    return paths;
  }
};

// The measured setting: four silent ports, and a simulated first-family transmitter listed
// after them.
struct TBench {
  TSilentPorts Silent;
  qvcal::sim::TSimulator Sim{FirstFamily()};
  const bool Started = Sim.Start();
  std::vector<std::string> Behind() const {
    std::vector<std::string> ports = Silent.Paths();
    ports.push_back(Sim.PortPath());
    return ports;
  }
  static qvcal::sim::TSimConfig FirstFamily() {
    qvcal::sim::TSimConfig config;
    config.Family = 1;
    return config;
  }
};

// One search from Start; false when nothing was found in time.
bool TimeOneSearch(const std::vector<std::string>& Ports, double& FoundMs, double& ConnectedMs) {
  TTimingSink sink;
  qvcal::TConnection conn;
  auto det = std::make_unique<qvcal::TProtocolDet>(&sink, &conn, ListOf(Ports));
  const auto start = TClock::now();
  det->Start();
  // Found has no event of its own: look every 0.2 ms (the figures are hundreds of ms).
  const auto giveUp = start + std::chrono::seconds(10);
  while (!det->Found() && TClock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const auto found = TClock::now();
  TClock::time_point connected;
  const bool ok = det->Found() && sink.WaitConnected(connected, std::chrono::seconds(10));
  if (ok) {
    FoundMs = Ms(found - start);
    ConnectedMs = Ms(connected - start);
  }
  conn.Shutdown(det);
  return ok;
}

void BM_AloneAndBehindSilentPorts(benchmark::State& State) {
  TBench bench;
  if (!bench.Started) {
    State.SkipWithError("no pseudo-terminal for the simulator");
    return;
  }
  const std::vector<std::string> alone = {bench.Sim.PortPath()};
  const std::vector<std::string> behind = bench.Behind();

  double sums[4] = {0, 0, 0, 0};  // alone found, alone connected, behind found, behind connected
  int runs = 0;
  for (auto _ : State) {
    double f1, c1, f2, c2;
    // In turn, so that both see the same load on the machine.
    if (!TimeOneSearch(alone, f1, c1) || !TimeOneSearch(behind, f2, c2)) {
      State.SkipWithError("transmitter not found");
      break;
    }
    State.SetIterationTime((c1 + c2) / 1000.0);
    sums[0] += f1;
    sums[1] += c1;
    sums[2] += f2;
    sums[3] += c2;
    ++runs;
  }
  if (runs == 0) return;
  const double aloneFound = sums[0] / runs, aloneConnected = sums[1] / runs;
  const double behindFound = sums[2] / runs, behindConnected = sums[3] / runs;
  State.counters["alone_found_ms"] = aloneFound;
  State.counters["alone_connected_ms"] = aloneConnected;
  State.counters["behind_found_ms"] = behindFound;
  State.counters["behind_connected_ms"] = behindConnected;
  State.counters["found_ratio"] = behindFound / aloneFound;
  State.counters["connected_ratio"] = behindConnected / aloneConnected;
  std::printf(
      "transmitter alone: found %.0f ms, WM_CONNECTED %.0f ms; behind 4 silent ports: found "
      "%.0f ms, WM_CONNECTED %.0f ms; ratio found %.2f, WM_CONNECTED %.2f (%d runs)\n",
      aloneFound, aloneConnected, behindFound, behindConnected, behindFound / aloneFound,
      behindConnected / aloneConnected, runs);
}

BENCHMARK(BM_AloneAndBehindSilentPorts)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Stop while four silent ports and the transmitter behind them are all being probed: the time
// Stop takes (stop_ms), and until the pass under way has ended and every port is closed
// (Halt returns once the worker and every probing engine are out of their passes).
void BM_StopDuringSearch(benchmark::State& State) {
  TBench bench;
  if (!bench.Started) {
    State.SkipWithError("no pseudo-terminal for the simulator");
    return;
  }
  const std::vector<std::string> ports = bench.Behind();

  double stopSum = 0, endSum = 0;
  int runs = 0;
  for (auto _ : State) {
    TTimingSink sink;
    qvcal::TConnection conn;
    auto det = std::make_unique<qvcal::TProtocolDet>(&sink, &conn, ListOf(ports));
    size_t before[TSilentPorts::kCount];
    for (int i = 0; i < TSilentPorts::kCount; ++i) before[i] = bench.Silent.Responders[i]->RequestCount();
    det->Start();
    const auto giveUp = TClock::now() + std::chrono::seconds(10);
    const auto allProbed = [&] {
      for (int i = 0; i < TSilentPorts::kCount; ++i) {
        if (bench.Silent.Responders[i]->RequestCount() == before[i]) return false;
      }
      return true;
    };
    while (!allProbed() && TClock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto start = TClock::now();
    det->Stop();
    const auto stopped = TClock::now();
    det->Halt();
    const auto ended = TClock::now();
    State.SetIterationTime(std::chrono::duration<double>(ended - start).count());
    bool open = det->Link()->Port().IsOpen();
    for (const auto& path : ports) open = open || qvcal::test::OpenCount(path) != 1;
    if (open) State.SkipWithError("a port left open");
    stopSum += Ms(stopped - start);
    endSum += Ms(ended - start);
    ++runs;
    conn.Shutdown(det);
  }
  if (runs > 0) {
    State.counters["stop_ms"] = stopSum / runs;
    State.counters["stop_and_end_ms"] = endSum / runs;
  }
}

BENCHMARK(BM_StopDuringSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
