// Time from Start to the transmitter being found (handed over) and to WM_CONNECTED, with a
// simulated first-family transmitter alone and behind 4, 16 and 32 listed ports that never
// answer, measured in turn within one run; and how long Stop takes during a search.
//
// The listed ports are probed all at once (up to 32), but the first port in list order that
// answers wins: the transmitter's answer (within the first probe's 160 ms, after the pass's
// own 50 ms) waits until the silent ports before it have been ruled out, each by three probes
// of 160 ms. So the design gives about 110 ms to found alone and about 530 ms behind silent
// ports, however many up to 32; WM_CONNECTED adds the device's own connect (two 100 ms pauses
// and an identification). Counters, means over the runs: alone_found_ms,
// alone_connected_ms, behindK_found_ms, behindK_connected_ms, and behindK_found_extra_ms, the
// time found takes beyond alone.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <iterator>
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

// Pseudo-terminals whose far end takes every request and never answers: as many as the
// largest setting needs; a setting uses the first K.
struct TSilentPorts {
  static constexpr int kCount = 32;
  std::vector<std::unique_ptr<qvcal::test::TPty>> Ptys;
  std::vector<std::unique_ptr<qvcal::test::TResponder>> Responders;
  TSilentPorts() {
    for (int i = 0; i < kCount; ++i) {
      Ptys.push_back(std::make_unique<qvcal::test::TPty>());
      Responders.push_back(std::make_unique<qvcal::test::TResponder>(
          *Ptys.back(), [](const qvcal::Bytes&) { return qvcal::Bytes{}; }));
    }
  }
  std::vector<std::string> Paths(int K) const {
    std::vector<std::string> paths;
    for (int i = 0; i < K && i < kCount; ++i)
      paths.push_back(Ptys[static_cast<size_t>(i)]->SlavePath());
    return paths;
  }
};

// The measured setting: silent ports, and a simulated first-family transmitter listed after
// the first K of them.
struct TBench {
  TSilentPorts Silent;
  qvcal::sim::TSimulator Sim{FirstFamily()};
  const bool Started = Sim.Start();
  std::vector<std::string> Behind(int K) const {
    std::vector<std::string> ports = Silent.Paths(K);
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
  // Alone first, then behind K silent ports, in turn in every run so that all see the same
  // load on the machine.
  static constexpr int kSettings[] = {0, 4, 16, 32};
  constexpr size_t kN = std::size(kSettings);
  double found[kN] = {}, connected[kN] = {};
  int runs = 0;
  for (auto _ : State) {
    double total = 0;
    bool ok = true;
    for (size_t i = 0; i < kN && ok; ++i) {
      double f = 0, c = 0;
      ok = TimeOneSearch(bench.Behind(kSettings[i]), f, c);
      found[i] += f;
      connected[i] += c;
      total += c;
    }
    if (!ok) {
      State.SkipWithError("transmitter not found");
      break;
    }
    State.SetIterationTime(total / 1000.0);
    ++runs;
  }
  if (runs == 0) return;
  std::string line;
  for (size_t i = 0; i < kN; ++i) {
    const std::string name = kSettings[i] == 0 ? "alone" : "behind" + std::to_string(kSettings[i]);
    const double f = found[i] / runs, c = connected[i] / runs;
    State.counters[name + "_found_ms"] = f;
    State.counters[name + "_connected_ms"] = c;
    if (i > 0) State.counters[name + "_found_extra_ms"] = f - found[0] / runs;
    char part[160];
    std::snprintf(part, sizeof part, "%s%s: found %.0f ms, WM_CONNECTED %.0f ms", i ? "; " : "",
                  kSettings[i] == 0
                      ? "alone"
                      : ("behind " + std::to_string(kSettings[i]) + " silent ports").c_str(),
                  f, c);
    line += part;
  }
  std::printf("%s (%d runs)\n", line.c_str(), runs);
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
  constexpr int kProbed = 4;
  const std::vector<std::string> ports = bench.Behind(kProbed);

  double stopSum = 0, endSum = 0;
  int runs = 0;
  for (auto _ : State) {
    TTimingSink sink;
    qvcal::TConnection conn;
    auto det = std::make_unique<qvcal::TProtocolDet>(&sink, &conn, ListOf(ports));
    size_t before[kProbed];
    for (int i = 0; i < kProbed; ++i)
      before[i] = bench.Silent.Responders[static_cast<size_t>(i)]->RequestCount();
    det->Start();
    const auto giveUp = TClock::now() + std::chrono::seconds(10);
    const auto allProbed = [&] {
      for (int i = 0; i < kProbed; ++i) {
        if (bench.Silent.Responders[static_cast<size_t>(i)]->RequestCount() == before[i])
          return false;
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
