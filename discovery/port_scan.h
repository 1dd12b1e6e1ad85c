// Probes several ports at the same time, each on a link engine of its own, and settles them in
// list order.
//
// Every port gets the probe round of a sequential search, paced the same way, on an engine in
// framing mode 255 (a reply of either layout counts and arrives with its check bytes):
//   wait 50 ms, probe 1 (wait 10 ms, short packet, command 0, 100 ms)    C0 FF 00 01 C1
//   wait 50 ms, probe 2 (the same again)
//   wait 50 ms, probe 3 (wait 10 ms, addressed packet to 63, command 8)   C0 12 3F 00 00 08 91 D1
//   C1
// The round ends at the first reply. A port that cannot be opened is settled at once, without
// a probe; one whose open has not returned within a round's time (kRoundMs) is settled as
// silent, and its engine stays out of the scan until the open returns. Each engine closes its
// port when its round ends, so a settled port is closed.
//
// Order: the owner hears of port i only once ports 0..i-1 have been settled and heard of, so
// the first port in list order that answers is met first whatever the timing, exactly as a
// one-port-at-a-time search would meet it; an answer from a later port waits. The owner ends
// the scan by returning true; ports still being probed are then cancelled and closed.
//
// Threads: Run on one thread at a time (the owner's: discovery's worker, or qvctl's main
// thread); the rounds on the engines' workers; Wake, CloseAll and Halt on any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/rs_level.h"
#include "link/slip_work.h"

namespace qvcal {

inline constexpr int kProbeBaudRate = 115200;
inline constexpr int kProbePauseMs = 50;    // before every pass and before every probe
inline constexpr int kRequestPauseMs = 10;  // before every request
inline constexpr int kProbeTimeoutMs = 100;
inline constexpr int kProbeReplyCapacity = 255;
inline constexpr uint8_t kProbeIdentCmd = 0;   // probes 1 and 2
inline constexpr uint8_t kProbeStatusCmd = 8;  // probe 3
// A probe's text for "no reply"; a reply that happened to spell it counts as none, whether the
// ports are probed one after another or all at once.
inline constexpr const char* kNoProbeReply = "Error";

// The request of a probe kind: 0 and 1 the short packet, 2 the addressed one (header 63, 0,
// 0). Len: capacity in, packet length out. False for another kind or a packet that does not fit.
bool BuildProbeRequest(uint8_t Kind, uint8_t Cmd, const uint8_t* Data, int DataLen, uint8_t* Out,
                       int& Len);

class TPortScan {
 public:
  enum class TOutcome : uint8_t {
    Unopenable,  // the port could not be opened: nothing was sent
    Silent,      // three probes, no reply
    Answered,    // Reply holds the first reply
  };
  struct TResult {
    TOutcome Outcome = TOutcome::Silent;
    std::string Reply;   // the reply's bytes, check bytes included
    std::string Detail;  // what the follow-up found, if there is one
  };
  // Told of each port in list order, on Run's thread; true ends the scan.
  using TSettled = std::function<bool(size_t Index, const TResult& Result)>;
  // Runs on the engine's worker right after a reply, while the port is still open, for a
  // question of the caller's own (qvctl asks the second family for its mode). It returns the
  // Detail of the result.
  using TFollowUp = std::function<std::string(TSLIPWork& Link, const TResult& Result)>;

  // Opens a port on a round's engine (the default: Link.Open at kProbeBaudRate). Some ports
  // take seconds to open (a paired radio link that is out of reach): the scan does not wait.
  using TOpener = std::function<void(TSLIPWork& Link, const std::string& Path)>;

  // Ports probed at once: more than a bench PC with many virtual ports lists, so that a
  // transmitter behind 32 silent ports (or more) is found within one silent port's round of
  // its time alone. Engines (two threads each) are made only for ports actually listed.
  static constexpr int kMaxConcurrent = 64;
  // One silent port's round: three probes, each with its pauses and its time-out. A port whose
  // open has not returned by then is counted silent (its round cannot have found anything).
  static constexpr int kRoundMs = 3 * (kProbePauseMs + kRequestPauseMs + kProbeTimeoutMs);

  // IsActive tells whether the scan may go on (the owner's own flags); whoever makes it false
  // calls Wake. Engines are made when first needed, at most Concurrent, and kept; Open opens a
  // probe's port (none: at the probes' baud rate).
  explicit TPortScan(std::function<bool()> IsActive, int Concurrent = kMaxConcurrent,
                     TOpener Open = {});
  // Halt, then every engine ends (port closed, threads joined).
  ~TPortScan();
  TPortScan(const TPortScan&) = delete;
  TPortScan& operator=(const TPortScan&) = delete;

  // Probes Ports, at most MaxConcurrent at once, telling OnSettled of each in list order.
  // Returns when OnSettled returned true (the index of that port), or when every port has been
  // told or Active turned false (-1). Ports still in their rounds are cancelled: their waits end
  // at once and their engines close them.
  int Run(const TRSLevel::TPortList& Ports, const TSettled& OnSettled,
          const TFollowUp& FollowUp = {});

  // Any thread: the waits of Run and of the rounds look at Active again.
  void Wake();
  // Any thread: closes every port the engines hold now, so that a reply wait under way ends at
  // once. A round that opens its port afterwards finds itself cancelled and closes it again.
  void CloseAll();
  // Any thread but an engine's worker: no round starts any more, and those under way have ended
  // (their ports closed) when it returns. Active must already be false.
  void Halt();

  // Engines made so far (they stay until the object goes).
  int EngineCount() const;

 private:
  struct TProber;

  void RoundJob(TProber& Prober);
  std::string ProbeRound(TProber& Prober, uint64_t Pass);
  // Waits Ms, less when the scan is cancelled or no longer active; false then.
  bool Nap(int Ms, uint64_t Pass);
  bool Live(uint64_t Pass) const;  // caller holds Lock
  bool LiveNow(uint64_t Pass) const;
  TProber* IdleProber();  // caller holds Lock; may make an engine

  const std::function<bool()> Active;
  const int MaxConcurrent;
  const TOpener Opener;

  // Guards everything below: the pass number, the results, the list of engines and every
  // prober's assignment. Held while an engine is made, never across a call into one (Open,
  // Close, Transact, SetJob).
  mutable std::mutex Lock;
  std::condition_variable Changed;  // a result came, a prober went idle, Wake
  uint64_t Pass = 0;                // bumped when a scan begins and when it ends
  bool Halted = false;
  std::vector<TResult> Results;  // of the scan under way, by port index
  std::vector<bool> Done;
  std::vector<std::chrono::steady_clock::time_point> HandedOut;  // when each round began
  TFollowUp CurrentFollowUp;
  std::vector<std::unique_ptr<TProber>> Probers;  // last: their workers end before the rest
};

}  // namespace qvcal
