#include "discovery/port_scan.h"

#include <array>
#include <chrono>
#include <utility>

#include "link/frame_codec.h"

namespace qvcal {

bool BuildProbeRequest(uint8_t Kind, uint8_t Cmd, const uint8_t* Data, int DataLen, uint8_t* Out,
                       int& Len) {
  if (Kind <= 1) return BuildShortPacket(Cmd, Data, DataLen, Out, Len);
  if (Kind == 2) return BuildAddressedPacket(Cmd, Data, DataLen, Out, Len);
  return false;
}

struct TPortScan::TProber {
  std::unique_ptr<TSLIPWork> Link;
  // Guarded by the scan's Lock.
  bool Busy = false;
  uint64_t Pass = 0;
  size_t Index = 0;
  std::string Path;
  bool Opening = false;  // inside the opener
  // The engine's worker only.
  std::array<uint8_t, kLinkBufferSize> RequestBuf{};
};

TPortScan::TPortScan(std::function<bool()> IsActive, int Concurrent, TOpener Open)
    : Active(std::move(IsActive)),
      MaxConcurrent(Concurrent > 0 ? Concurrent : 1),
      Opener(Open ? std::move(Open) : [](TSLIPWork& Link, const std::string& Path) {
        Link.Open(Path, kProbeBaudRate);
      }) {}

TPortScan::~TPortScan() {
  Halt();
  Probers.clear();  // each engine ends its worker and reader and closes its port
}

int TPortScan::EngineCount() const {
  std::lock_guard<std::mutex> l(Lock);
  return static_cast<int>(Probers.size());
}

bool TPortScan::Live(uint64_t P) const {
  return !Halted && P == Pass && Active();
}

bool TPortScan::LiveNow(uint64_t P) const {
  std::lock_guard<std::mutex> l(Lock);
  return Live(P);
}

bool TPortScan::Nap(int Ms, uint64_t P) {
  std::unique_lock<std::mutex> l(Lock);
  Changed.wait_for(l, std::chrono::milliseconds(Ms), [&] { return !Live(P); });
  return Live(P);
}

void TPortScan::Wake() {
  // Taking the lock orders the owner's flag change before a waiter's next look at it.
  { std::lock_guard<std::mutex> l(Lock); }
  Changed.notify_all();
}

TPortScan::TProber* TPortScan::IdleProber() {
  for (auto& p : Probers) {
    if (!p->Busy) return p.get();
  }
  if (static_cast<int>(Probers.size()) >= MaxConcurrent) return nullptr;
  // Frames that fail both checks are of no use to a probe; the engine starts without a job.
  auto prober = std::make_unique<TProber>();
  prober->Link = std::make_unique<TSLIPWork>([](const uint8_t*, int) {}, nullptr);
  Probers.push_back(std::move(prober));
  return Probers.back().get();
}

int TPortScan::Run(const TRSLevel::TPortList& Ports, const TSettled& OnSettled,
                   const TFollowUp& FollowUp) {
  const size_t n = Ports.size();
  std::unique_lock<std::mutex> l(Lock);
  const uint64_t pass = ++Pass;
  Results.assign(n, TResult{});
  Done.assign(n, false);
  HandedOut.assign(n, {});
  CurrentFollowUp = FollowUp;
  size_t next = 0;  // the next port to hand out
  size_t told = 0;  // the next port to tell the owner of
  int winner = -1;
  const auto canHandOut = [&] {
    if (next >= n) return false;
    if (static_cast<int>(Probers.size()) < MaxConcurrent) return true;
    for (const auto& p : Probers) {
      if (!p->Busy) return true;
    }
    return false;
  };
  std::vector<TProber*> starting;
  while (told < n && Live(pass)) {
    starting.clear();
    while (next < n) {
      TProber* p = IdleProber();
      if (p == nullptr) break;
      p->Busy = true;
      p->Pass = pass;
      p->Index = next;
      p->Path = Ports[next];
      HandedOut[next] = std::chrono::steady_clock::now();
      ++next;
      starting.push_back(p);
    }
    if (!starting.empty()) {
      l.unlock();
      for (TProber* p : starting) p->Link->SetJob([this, p] { RoundJob(*p); });
      l.lock();
      continue;
    }
    if (Done[told]) {
      const TResult result = Results[told];
      l.unlock();
      const bool stop = OnSettled(told, result);
      l.lock();
      if (stop) {
        winner = static_cast<int>(told);
        break;
      }
      ++told;
      continue;
    }
    // The port to tell of next may be stuck in its open: once its round's time is over it
    // counts as silent, so that the ports after it are not held up.
    const auto roundOver = told < next ? HandedOut[told] + std::chrono::milliseconds(kRoundMs)
                                       : std::chrono::steady_clock::time_point::max();
    const auto stillOpening = [&] {
      for (const auto& p : Probers) {
        if (p->Busy && p->Pass == pass && p->Index == told && p->Opening) return true;
      }
      return false;
    };
    const bool opening = told < next && stillOpening();
    if (opening && std::chrono::steady_clock::now() >= roundOver) {
      Results[told] = TResult{};  // Silent
      Done[told] = true;
      continue;
    }
    const auto ready = [&] {
      return !Live(pass) || Done[told] || canHandOut() ||
             (told < next && stillOpening() != opening);
    };
    if (opening) {
      Changed.wait_until(l, roundOver, ready);
    } else {
      Changed.wait(l, ready);
    }
  }
  // Rounds still under way belong to no scan any more: their waits end, their ports close.
  ++Pass;
  CurrentFollowUp = nullptr;
  starting.clear();
  for (const auto& p : Probers) {
    if (p->Busy) starting.push_back(p.get());
  }
  l.unlock();
  Changed.notify_all();
  for (TProber* p : starting) p->Link->Close();
  return winner;
}

void TPortScan::RoundJob(TProber& Prober) {
  Prober.Link->SetJob(nullptr);  // one round per port handed out
  uint64_t pass;
  std::string path;
  TFollowUp followUp;
  bool live;
  {
    std::lock_guard<std::mutex> l(Lock);
    pass = Prober.Pass;
    path = Prober.Path;
    followUp = CurrentFollowUp;
    live = Live(pass);
  }
  TResult result;
  if (live) {
    {
      std::lock_guard<std::mutex> l(Lock);
      Prober.Opening = true;
    }
    Changed.notify_all();  // Run watches the clock for a port inside its open
    Opener(*Prober.Link, path);
    {
      std::lock_guard<std::mutex> l(Lock);
      Prober.Opening = false;
      // Counted silent while the open took its time: the round is over already.
      live = Live(pass) && !(Prober.Index < Done.size() && Done[Prober.Index]);
    }
    if (!live) {
      // nothing more to learn from this port
    } else if (!Prober.Link->Port().IsOpen()) {
      result.Outcome = TOutcome::Unopenable;
    } else {
      // Cancelled meanwhile (the scan ended or was stopped): the first wait ends at once.
      result.Reply = ProbeRound(Prober, pass);
      if (result.Reply != kNoProbeReply) {
        result.Outcome = TOutcome::Answered;
        if (followUp && LiveNow(pass)) result.Detail = followUp(*Prober.Link, result);
      } else {
        result.Reply.clear();
      }
    }
    Prober.Link->Close();
  }
  {
    std::lock_guard<std::mutex> l(Lock);
    if (live && pass == Pass && Prober.Index < Done.size() && !Done[Prober.Index]) {
      Results[Prober.Index] = std::move(result);
      Done[Prober.Index] = true;
    }
    Prober.Busy = false;
  }
  Changed.notify_all();
}

std::string TPortScan::ProbeRound(TProber& Prober, uint64_t P) {
  static constexpr uint8_t kKinds[] = {0, 1, 2};
  for (uint8_t kind : kKinds) {
    if (!Nap(kProbePauseMs, P) || !Nap(kRequestPauseMs, P)) break;
    const uint8_t cmd = kind == 2 ? kProbeStatusCmd : kProbeIdentCmd;
    int len = kLinkBufferCapacity;
    if (!BuildProbeRequest(kind, cmd, nullptr, 0, Prober.RequestBuf.data(), len)) continue;
    uint8_t reply[kProbeReplyCapacity + 1];
    int replyLen = kProbeReplyCapacity;
    if (Prober.Link->Transact(cmd, Prober.RequestBuf.data(), len, reply, replyLen,
                              kProbeTimeoutMs) &&
        replyLen >= 0) {
      std::string text(reinterpret_cast<const char*>(reply), static_cast<size_t>(replyLen));
      if (text != kNoProbeReply) return text;
    }
  }
  return kNoProbeReply;
}

void TPortScan::CloseAll() {
  std::vector<TProber*> all;
  {
    std::lock_guard<std::mutex> l(Lock);
    for (const auto& p : Probers) all.push_back(p.get());
  }
  for (TProber* p : all) p->Link->Close();
}

void TPortScan::Halt() {
  std::vector<TProber*> all;
  {
    std::lock_guard<std::mutex> l(Lock);
    Halted = true;
    ++Pass;
    for (const auto& p : Probers) all.push_back(p.get());
  }
  Changed.notify_all();
  for (TProber* p : all) {
    p->Link->Close();
    p->Link->DetachJob();
    // A round that opened its port after the Close above has closed it again by now.
  }
}

}  // namespace qvcal
