// Time from Start to the transmitter being found (handed over) and to WM_CONNECTED, with a
// simulated first-family transmitter on the first or the third of three listed ports; the
// other ports are pseudo-terminals that never answer.
//
// The design's own budget: an answering port is found within the first probe's 160 ms (50 ms
// before the pass, 50 ms and 10 ms before the probe, the reply); a silent port costs three
// probes of 160 ms, 480 ms. So about 160 ms on the first port and 1120 ms on the third, plus
// the device's own connect (its two 100 ms pauses and an identification) for WM_CONNECTED.
// Counters: found_ms and connected_ms (means), budget_ms, and found_ratio = found / budget.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "discovery/connection.h"
#include "discovery/protocol_determinate.h"
#include "sim/simulator.h"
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

void BM_StartToConnected(benchmark::State& State) {
  const int position = static_cast<int>(State.range(0));  // 0-based place of the transmitter
  constexpr int kPorts = 3;
  const double budgetMs = 160.0 + 480.0 * position;

  qvcal::test::TPty silent1, silent2;
  qvcal::test::TResponder r1(silent1, [](const qvcal::Bytes&) { return qvcal::Bytes{}; });
  qvcal::test::TResponder r2(silent2, [](const qvcal::Bytes&) { return qvcal::Bytes{}; });
  qvcal::sim::TSimConfig config;
  config.Family = 1;
  qvcal::sim::TSimulator sim(config);
  if (!sim.Start()) {
    State.SkipWithError("no pseudo-terminal for the simulator");
    return;
  }
  std::vector<std::string> ports = {silent1.SlavePath(), silent2.SlavePath()};
  ports.insert(ports.begin() + position, sim.PortPath());
  ports.resize(kPorts);

  qvcal::TPortLists lists;
  lists.FromRegistry = [ports](qvcal::TRSLevel::TPortList* List) {
    *List = ports;
    return static_cast<int>(List->size());
  };
  lists.FromDosDevices = [](qvcal::TRSLevel::TPortList* List) {
    List->clear();
    return -1;
  };

  double foundSum = 0, connectedSum = 0;
  int runs = 0;
  for (auto _ : State) {
    TTimingSink sink;
    qvcal::TConnection conn;
    auto det = std::make_unique<qvcal::TProtocolDet>(&sink, &conn, lists);
    const auto start = TClock::now();
    det->Start();
    // Found has no event of its own: look every millisecond (the figures are hundreds of ms).
    const auto giveUp = start + std::chrono::seconds(10);
    while (!det->Found() && TClock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto found = TClock::now();
    TClock::time_point connected;
    if (!det->Found() || !sink.WaitConnected(connected, std::chrono::seconds(10))) {
      State.SkipWithError("transmitter not found");
      conn.Shutdown(det);
      break;
    }
    State.SetIterationTime(std::chrono::duration<double>(connected - start).count());
    foundSum += Ms(found - start);
    connectedSum += Ms(connected - start);
    ++runs;
    conn.Shutdown(det);
  }
  if (runs > 0) {
    State.counters["found_ms"] = foundSum / runs;
    State.counters["connected_ms"] = connectedSum / runs;
    State.counters["budget_ms"] = budgetMs;
    State.counters["found_ratio"] = foundSum / runs / budgetMs;
  }
}

BENCHMARK(BM_StartToConnected)
    ->ArgName("port")
    ->Arg(0)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Stop while the first of three silent ports is being probed: time until the pass under way
// has ended (Halt returns once the worker is out of it) and the port is closed.
void BM_StopDuringSearch(benchmark::State& State) {
  qvcal::test::TPty p1, p2, p3;
  const auto silent = [](const qvcal::Bytes&) { return qvcal::Bytes{}; };
  qvcal::test::TResponder r1(p1, silent), r2(p2, silent), r3(p3, silent);
  const std::vector<std::string> ports = {p1.SlavePath(), p2.SlavePath(), p3.SlavePath()};
  qvcal::TPortLists lists;
  lists.FromRegistry = [ports](qvcal::TRSLevel::TPortList* List) {
    *List = ports;
    return static_cast<int>(List->size());
  };
  lists.FromDosDevices = [](qvcal::TRSLevel::TPortList* List) {
    List->clear();
    return -1;
  };

  double stopSum = 0;
  int runs = 0;
  for (auto _ : State) {
    TTimingSink sink;
    qvcal::TConnection conn;
    auto det = std::make_unique<qvcal::TProtocolDet>(&sink, &conn, lists);
    const size_t before = r1.RequestCount();
    det->Start();
    const auto giveUp = TClock::now() + std::chrono::seconds(10);
    while (r1.RequestCount() == before && TClock::now() < giveUp) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto start = TClock::now();
    det->Stop();
    det->Halt();
    const auto ended = TClock::now();
    State.SetIterationTime(std::chrono::duration<double>(ended - start).count());
    if (det->Link()->Port().IsOpen()) State.SkipWithError("port left open");
    stopSum += Ms(ended - start);
    ++runs;
    conn.Shutdown(det);
  }
  if (runs > 0) State.counters["stop_ms"] = stopSum / runs;
}

BENCHMARK(BM_StopDuringSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
