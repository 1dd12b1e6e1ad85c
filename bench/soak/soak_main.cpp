// Soak run: both device families against simulated transmitters for a given time, with faults
// switched in rotation, the live current polled at full rate and a table written and read back
// every few seconds. Reports exchanges, failures by kind, tables written and verified, and the
// process's memory, descriptors and threads at start and end, against the goal:
//   no table lost or wrong, no hang, RSS growth under 1 MB, descriptors and threads back to
//   their start.
//
// Usage: bench_soak [--minutes M | --seconds S] [--phase-seconds P] [--table-every S]
//
// This program plays the window and discovery: it owns the links and device objects, answers
// their messages, and restarts a device on the transmitter's new port after a link loss, as
// discovery does when it finds the device again.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/window_sink.h"
#include "link/slip_work.h"
#include "qv2/qv2_dev.h"
#include "qv2_1/qv2_1_dev.h"
#include "sim/simulator.h"

namespace {

using namespace qvcal;
using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// ---- process figures --------------------------------------------------------------------------

struct TProcess {
  long RssKb = 0;
  int Fds = 0;
  int Threads = 0;
};

TProcess Measure() {
  TProcess p;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) p.RssKb = std::atol(line.c_str() + 6);
    if (line.rfind("Threads:", 0) == 0) p.Threads = std::atoi(line.c_str() + 8);
  }
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) p.Fds += e->d_name[0] != '.';
    closedir(d);
    --p.Fds;  // the directory's own descriptor
  }
  return p;
}

// ---- the window stand-in ----------------------------------------------------------------------

class TSink : public TWindowSink {
 public:
  intptr_t SendMessage(unsigned Msg, intptr_t, intptr_t) override {
    if (Msg == WM_RAW_VALUE || Msg == WM_CURRENT_VALUE) Values++;
    if (Msg == WM_LINK_LOST) LinkLost = true;
    return 0;
  }
  void ShowErrorBox(const std::string&) override { Boxes++; }
  std::atomic<uint64_t> Values{0};
  std::atomic<uint64_t> Boxes{0};
  std::atomic<bool> LinkLost{false};
};

// ---- one transmitter with its device object -----------------------------------------------------

struct TRig {
  int Family;
  std::unique_ptr<sim::TSimulator> Sim;
  TSink Sink;
  TPortInfo PortInfo;
  std::unique_ptr<TSLIPWork> Link;
  std::unique_ptr<qv2::QV2Dev> Dev1;
  std::unique_ptr<qv2_1::QV2_1Dev> Dev2;
  std::string TablePath;
  int NextTable = 0;
  uint64_t Reattached = 0;

  explicit TRig(int F) : Family(F) {
    sim::TSimConfig c;
    c.Family = F;
    c.Load = 5;
    c.NoiseAmplitude = 2;  // the sensor's own noise, on all the time
    if (F == 1) {
      c.Table1 = Table1(0);
      c.Table1Active = true;
    }
    Sim = std::make_unique<sim::TSimulator>(c);
    if (!Sim->Start()) {
      std::fprintf(stderr, "soak: no pseudo-terminal\n");
      std::exit(2);
    }
    TablePath = (std::filesystem::temp_directory_path() /
                 ("qvcal-soak-" + std::to_string(getpid()) + "-" + std::to_string(F) + ".trr"))
                    .string();
    if (F == 1) {
      PortInfo.Set("SIM1", Sim->PortPath());
      Dev1 = std::make_unique<qv2::QV2Dev>(&Sink, &PortInfo);
    } else {
      Link = std::make_unique<TSLIPWork>(nullptr, nullptr);
      Link->Open(Sim->PortPath(), 115200);
      Dev2 = std::make_unique<qv2_1::QV2_1Dev>(Link.get(), &Sink);
    }
  }
  ~TRig() {
    Dev1.reset();
    Dev2.reset();
    Link.reset();
    std::error_code ec;
    std::filesystem::remove(TablePath, ec);
  }

  static sim::TTable1Image Table1(int Variant) {
    std::vector<uint16_t> e(4095);
    for (int k = 0; k < 4095; ++k) e[k] = static_cast<uint16_t>(k * (15 + Variant % 2) + Variant);
    return sim::MakeTable1Image(e);
  }
  static std::vector<std::pair<uint16_t, uint16_t>> Points2(int Variant) {
    const uint16_t shift = static_cast<uint16_t>(10 * (Variant % 50));
    return {{static_cast<uint16_t>(1000 + shift), 0},
            {static_cast<uint16_t>(10000 + shift), 13000},
            {static_cast<uint16_t>(20000 + shift), 26010}};
  }

  bool Connected() const { return Family == 1 ? Dev1->Connected() : Dev2->Connected(); }

  // What discovery does once it finds the transmitter again: the device restarted on its port.
  void Reattach() {
    Sink.LinkLost = false;
    ++Reattached;
    if (Family == 1) {
      Dev1->Stop();
      PortInfo.Set("SIM1", Sim->PortPath());
      Dev1->StartConnect();
    } else {
      Dev2->Stop();
      Link->Open(Sim->PortPath(), 115200);
      Dev2->StartConnect();
    }
  }

  std::vector<uint8_t> Held() const {
    if (Family == 1) {
      const auto t = Sim->Table1Image();
      return {t.begin(), t.end()};
    }
    const auto t = Sim->Table2Image();
    return {t.begin(), t.end()};
  }

  // Writes the next table; Sent becomes what was sent.
  bool Write(std::vector<uint8_t>& Sent) {
    const int v = ++NextTable;
    if (Family == 1) {
      const auto t = Table1(v);
      Sent.assign(t.begin(), t.end());
      std::copy(t.begin(), t.end(), Dev1->Table.Image.begin());
      return Dev1->WriteTable([](int) {});
    }
    const auto t = sim::MakeTable2Image(Points2(v));
    Sent.assign(t.begin(), t.end());
    {
      auto lock = Dev2->LockTable();
      Dev2->Table.Reset();
      for (const auto& [in, out] : Points2(v)) Dev2->Table.AddRawPoint(in, out);
      Dev2->Table.MakeTable();
    }
    return Dev2->WriteTable([](int) {});
  }

  // Reads the transmitter's table back through the device object (a saved ".trr" file).
  bool ReadBack(std::vector<uint8_t>& Image) {
    const bool ok = Family == 1 ? Dev1->SaveTableFile(TablePath) : Dev2->SaveTableFile(TablePath);
    if (!ok) return false;
    std::ifstream in(TablePath, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    if (file.size() < 5) return false;
    Image.assign(file.begin() + 5, file.end());
    return true;
  }
};

// ---- fault rotation ---------------------------------------------------------------------------

enum class TPhase { Clean, Garbage, Truncated, WrongCheck, Late, Dropped, Cable, Count };
const char* PhaseName(TPhase P) {
  switch (P) {
    case TPhase::Clean:
      return "clean (sensor noise only)";
    case TPhase::Garbage:
      return "garbage between frames";
    case TPhase::Truncated:
      return "truncated frames";
    case TPhase::WrongCheck:
      return "wrong checks";
    case TPhase::Late:
      return "late replies (150 ms)";
    case TPhase::Dropped:
      return "dropped replies";
    default:
      return "cable pulled and replugged";
  }
}

struct TFailures {
  uint64_t WritesFailed = 0;
  uint64_t ReadsFailed = 0;
  uint64_t LinkLosses = 0;
  uint64_t SkippedNotConnected = 0;
};

}  // namespace

int main(int argc, char** argv) {
  auto duration = std::chrono::seconds(30 * 60);
  auto phaseLength = std::chrono::seconds(5);
  auto tableEvery = std::chrono::seconds(3);
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string o = argv[i];
    const long v = std::atol(argv[i + 1]);
    if (o == "--minutes")
      duration = std::chrono::seconds(v * 60);
    else if (o == "--seconds")
      duration = std::chrono::seconds(v);
    else if (o == "--phase-seconds")
      phaseLength = std::chrono::seconds(v);
    else if (o == "--table-every")
      tableEvery = std::chrono::seconds(v);
    else {
      std::fprintf(stderr,
                   "usage: bench_soak [--minutes M | --seconds S] [--phase-seconds P] "
                   "[--table-every S]\n");
      return 2;
    }
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr, "bench_soak: an option without its value\n");
    return 2;
  }

  // No hang: the main loop beats after every step; a watchdog ends the run after 120 s without.
  std::atomic<int64_t> heartbeat{TClock::now().time_since_epoch().count()};
  std::atomic<bool> done{false};
  std::mutex doneMutex;  // pairs with doneCv for the watchdog's wait
  std::condition_variable doneCv;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> l(doneMutex);
    while (!done) {
      doneCv.wait_for(l, 5s, [&] { return done.load(); });
      const auto last = TClock::time_point(TClock::duration(heartbeat.load()));
      if (!done && TClock::now() - last > 120s) {
        std::printf("RESULT: FAILED, a hang: no progress for 120 s\n");
        std::fflush(stdout);
        std::_Exit(3);
      }
    }
  });
  const auto beat = [&] { heartbeat = TClock::now().time_since_epoch().count(); };

  std::vector<std::unique_ptr<TRig>> rigs;
  rigs.push_back(std::make_unique<TRig>(1));
  rigs.push_back(std::make_unique<TRig>(2));

  uint64_t tablesWritten = 0, verifiedEqual = 0, tablesWrong = 0, tablesLost = 0, readsWrong = 0;
  std::map<TPhase, TFailures> failures;

  const auto waitConnected = [&](TRig& r, std::chrono::seconds Limit) {
    const auto until = TClock::now() + Limit;
    while (!r.Connected() && TClock::now() < until) std::this_thread::sleep_for(10ms);
    return r.Connected();
  };
  // One write and read-back, checked against what the transmitter really holds.
  const auto tableRound = [&](TRig& r, TPhase Phase) {
    if (!r.Connected()) {
      failures[Phase].SkippedNotConnected++;
      return;
    }
    const std::vector<uint8_t> before = r.Held();
    std::vector<uint8_t> sent;
    const bool written = r.Write(sent);
    beat();
    const std::vector<uint8_t> held = r.Held();
    if (written) {
      ++tablesWritten;
      if (held != sent) ++tablesWrong;  // reported written, but another table is held
    } else {
      failures[Phase].WritesFailed++;
      if (held != before && held != sent) ++tablesLost;  // neither the old nor the new one
    }
    std::vector<uint8_t> back;
    if (!r.ReadBack(back)) {
      failures[Phase].ReadsFailed++;
    } else if (back != r.Held()) {
      ++readsWrong;
    } else if (written && back == sent) {
      ++verifiedEqual;
    }
    beat();
  };

  // Warm-up: both connected and one table round each, so that one-time allocations are done.
  for (auto& r : rigs) {
    if (!waitConnected(*r, 15s)) {
      std::printf("RESULT: FAILED, family %d does not connect\n", r->Family);
      return 1;
    }
    tableRound(*r, TPhase::Clean);
  }
  tablesWritten = verifiedEqual = 0;
  failures.clear();
  const uint64_t exchangesStart = rigs[0]->Sim->ExchangeCount() + rigs[1]->Sim->ExchangeCount();
  const uint64_t valuesStart = rigs[0]->Sink.Values + rigs[1]->Sink.Values;
  const TProcess start = Measure();
  std::printf("soak: %lld s, fault phases of %lld s, a table round every %lld s\n",
              static_cast<long long>(duration.count()), static_cast<long long>(phaseLength.count()),
              static_cast<long long>(tableEvery.count()));
  std::printf("start: RSS %ld kB, %d descriptors, %d threads\n", start.RssKb, start.Fds,
              start.Threads);
  std::fflush(stdout);

  const auto t0 = TClock::now();
  auto nextTable = t0 + tableEvery;
  int tableRig = 0;
  int lastPhase = -1;
  size_t cableRig = 0;
  TClock::time_point replugAt{};
  while (TClock::now() - t0 < duration) {
    beat();
    const auto elapsed = TClock::now() - t0;
    const int phaseIndex = static_cast<int>(elapsed / phaseLength);
    const auto phase = static_cast<TPhase>(phaseIndex % static_cast<int>(TPhase::Count));
    const auto inPhase = elapsed - phaseIndex * phaseLength;
    if (phaseIndex != lastPhase) {
      lastPhase = phaseIndex;
      for (auto& r : rigs) r->Sim->ClearFaults();
      if (phase == TPhase::Cable) {
        cableRig = (cableRig + 1) % rigs.size();
        rigs[cableRig]->Sim->Disconnect();
        replugAt = TClock::now() + 1s;
      }
    }
    // Faults come in bursts: two faulty replies every second, late replies for 300 ms of it.
    const bool burst = inPhase % 1s < 100ms;
    for (auto& r : rigs) {
      switch (phase) {
        case TPhase::Garbage:
          if (burst) r->Sim->SetFault(sim::TFault::Garbage, true, sim::kAnyCommand, 2);
          break;
        case TPhase::Truncated:
          if (burst) r->Sim->SetFault(sim::TFault::Truncated, true, sim::kAnyCommand, 2);
          break;
        case TPhase::WrongCheck:
          if (burst) r->Sim->SetFault(sim::TFault::WrongCheck, true, sim::kAnyCommand, 2);
          break;
        case TPhase::Dropped:
          if (burst) r->Sim->SetFault(sim::TFault::NoAnswer, true, sim::kAnyCommand, 2);
          break;
        case TPhase::Late:
          r->Sim->SetReplyDelay(inPhase % 1s < 300ms ? 150 : 0);
          break;
        default:
          break;
      }
    }
    if (phase == TPhase::Cable && replugAt != TClock::time_point{} && TClock::now() >= replugAt) {
      replugAt = {};
      rigs[cableRig]->Sim->Start();
    }
    // Discovery's part: a device whose link was lost, or whose port has gone, starts again on
    // the transmitter's (new) port once it is plugged in.
    for (auto& r : rigs) {
      const bool lost = r->Sink.LinkLost;
      const bool portGone = r->Family == 2 && !r->Link->Port().IsOpen();
      if ((lost || portGone) && r->Sim->Running()) {
        failures[phase].LinkLosses++;
        r->Reattach();
      }
    }
    if (TClock::now() >= nextTable) {
      nextTable = TClock::now() + tableEvery;
      tableRound(*rigs[tableRig], phase);
      tableRig = (tableRig + 1) % static_cast<int>(rigs.size());
    }
    std::this_thread::sleep_for(20ms);
  }

  // Faults off, cables in, devices connected: the same state as at the start.
  for (auto& r : rigs) {
    r->Sim->ClearFaults();
    if (!r->Sim->Running()) r->Sim->Start();
    if (!r->Connected() || r->Sink.LinkLost) r->Reattach();
  }
  bool connectedAtEnd = true;
  for (auto& r : rigs) connectedAtEnd = waitConnected(*r, 20s) && connectedAtEnd;
  for (auto& r : rigs) tableRound(*r, TPhase::Clean);
  std::this_thread::sleep_for(1s);  // let passes under way end
  const TProcess end = Measure();
  const uint64_t exchanges =
      rigs[0]->Sim->ExchangeCount() + rigs[1]->Sim->ExchangeCount() - exchangesStart;
  const uint64_t values = rigs[0]->Sink.Values + rigs[1]->Sink.Values - valuesStart;

  std::printf("end:   RSS %ld kB, %d descriptors, %d threads\n", end.RssKb, end.Fds, end.Threads);
  std::printf("exchanges (requests served): %llu; live values shown: %llu\n",
              static_cast<unsigned long long>(exchanges), static_cast<unsigned long long>(values));
  std::printf("device restarts after a lost link: family 1 %llu, family 2 %llu\n",
              static_cast<unsigned long long>(rigs[0]->Reattached),
              static_cast<unsigned long long>(rigs[1]->Reattached));
  std::printf(
      "failures by kind (writes failed / read-backs failed / link losses / skipped, not "
      "connected):\n");
  for (int p = 0; p < static_cast<int>(TPhase::Count); ++p) {
    const TFailures& f = failures[static_cast<TPhase>(p)];
    std::printf("  %-28s %6llu %6llu %6llu %6llu\n", PhaseName(static_cast<TPhase>(p)),
                static_cast<unsigned long long>(f.WritesFailed),
                static_cast<unsigned long long>(f.ReadsFailed),
                static_cast<unsigned long long>(f.LinkLosses),
                static_cast<unsigned long long>(f.SkippedNotConnected));
  }
  std::printf(
      "tables written: %llu, verified equal by read-back: %llu, wrong: %llu, lost: %llu, "
      "read back wrong: %llu\n",
      static_cast<unsigned long long>(tablesWritten),
      static_cast<unsigned long long>(verifiedEqual), static_cast<unsigned long long>(tablesWrong),
      static_cast<unsigned long long>(tablesLost), static_cast<unsigned long long>(readsWrong));

  const long growth = end.RssKb - start.RssKb;
  const bool tablesOk = tablesWrong == 0 && tablesLost == 0 && readsWrong == 0 && tablesWritten > 0;
  const bool rssOk = growth < 1024;
  const bool fdsOk = end.Fds == start.Fds;
  const bool threadsOk = end.Threads == start.Threads;
  std::printf(
      "goal (after 30 minutes): no table lost or wrong, no hang, RSS growth under 1 MB, "
      "descriptors and threads back to their start\n");
  std::printf(
      "  tables: %s; hang: none%s; RSS growth %ld kB: %s; descriptors %d -> %d: %s; "
      "threads %d -> %d: %s\n",
      tablesOk ? "none lost or wrong" : "LOST OR WRONG",
      connectedAtEnd ? "" : " (but a device did not connect again at the end)", growth,
      rssOk ? "ok" : "TOO MUCH", start.Fds, end.Fds, fdsOk ? "ok" : "NOT BACK", start.Threads,
      end.Threads, threadsOk ? "ok" : "NOT BACK");
  const bool pass = tablesOk && rssOk && fdsOk && threadsOk && connectedAtEnd;
  std::printf("RESULT: %s\n", pass ? "goal met" : "goal NOT met");
  std::fflush(stdout);

  {
    std::lock_guard<std::mutex> l(doneMutex);
    done = true;
  }
  doneCv.notify_all();
  watchdog.join();
  rigs.clear();
  return pass ? 0 : 1;
}
