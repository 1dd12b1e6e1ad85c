/*
 * Runs one simulated transmitter on a pseudo-terminal from its own serving thread. Serve reads the
 * master side into a frame reader, which hands each whole frame to OnPacket. OnPacket lets the
 * family's model build a reply under the state lock and applies the armed faults; outside the lock
 * it then delays, paces and writes the frame, and may stall or unplug the line. Public getters and
 * setters work under the state lock and call Bump so WaitFor looks again. Start, Stop and
 * Disconnect hold the life lock, and stop or disconnect requests reach the thread through the
 * signal lock and an eventfd.
 */
#include "sim/simulator.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "sim/analogue_output.h"
#include "sim/frame_reader.h"
#include "sim/port_registry.h"
#include "sim/pty_pair.h"
#include "sim/qv2_1_model.h"
#include "sim/qv2_model.h"
#include "sim/sensor.h"

namespace qvcal::sim {

namespace {

// 115200 baud, 8N1: ten bits on the wire for every byte.
constexpr auto kByteTime = std::chrono::nanoseconds(1000000000LL * 10 / 115200);
// Paced replies go out in slices this big, each when its last byte would have left the wire.
constexpr size_t kPaceSlice = 16;

// Junk a noisy line puts between frames: stray end and escape bytes, never a start byte.
constexpr uint8_t kGarbage[] = {0x00, 0x55, kFrameEnd, kEscape, kEscapedStart,
                                0xFF, 0x12, 0x3F,      0xAA,    kFrameEnd};

// How long an unplug after a reply waits for the reply to reach the tool's queue (a tool that
// reads at once may have taken it before it was ever seen there), and for the tool to read it.
constexpr auto kArriveLimit = std::chrono::milliseconds(50);
// kArriveLimit bounds the wait for the reply to show up in the tool's queue at all, and
// kDrainLimit bounds the whole wait.
constexpr auto kDrainLimit = std::chrono::milliseconds(1000);

// A fault armed for N uses goes back to the default, switched-off state after the Nth use;
// kForever never counts down.
struct TFaultState {
  bool On = false;
  int Command = kAnyCommand;
  int Remaining = kForever;  // replies left before it switches itself off
};

// A missing or non-finite config value takes the family default given by the caller.
double Finite(std::optional<double> Value, double Default) {
  return Value && std::isfinite(*Value) ? *Value : Default;
}

}  // namespace

struct TSimulator::Impl {
  // Any family other than 2 counts as 1. Family is declared before Sensor, so it is already set
  // when the sensor's zero, sensitivity and code range (4095 or 65535) are chosen from it.
  explicit Impl(const TSimConfig& C)
      : Family(C.Family == 2 ? 2 : 1),
        Sensor(Finite(C.ZeroOffset, Family == 1 ? 400.0 : 1000.0),
               Finite(C.Sensitivity, Family == 1 ? 360.0 : 1900.0), Family == 1 ? 4095 : 65535,
               C.NoiseAmplitude, C.NoiseSeed),
        Qv2(Sensor),
        Qv2_1(Sensor, C.HandshakeSeed),
        Output(C.NoiseSeed),
        Range24(C.OutputRange24),
        Pace(C.Pace) {
    Output.OffsetMa = std::isfinite(C.LoopOffsetMa) ? C.LoopOffsetMa : 0.0;
    Output.GainErrorPct = std::isfinite(C.LoopGainErrorPct) ? C.LoopGainErrorPct : 0.0;
    Output.NoiseUa = std::isfinite(C.LoopNoiseUa) && C.LoopNoiseUa > 0 ? C.LoopNoiseUa : 0.0;
    Sensor.SetLoad(std::isfinite(C.Load) ? C.Load : 0.0);
    Sensor.SetHysteresis(C.HysteresisCodes);
    Sensor.SetSettleTime(std::chrono::milliseconds(C.SettleMs));
    Qv2.Ident = C.Ident;
    if (C.Table1) Qv2.Image = *C.Table1;
    Qv2.Active = C.Table1Active;
    Qv2_1.Image = C.Table2;
    Qv2_1.Mode = C.ModeCode;
    Qv2_1.Ready = C.StatusReady;
    // If the eventfd cannot be made, WakeFd stays -1 and Start refuses to open the line.
    WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }
  ~Impl() {
    if (WakeFd >= 0) close(WakeFd);
  }

  const int Family;

  // State lock: guards the sensor, both device models, the analogue output, the faults and
  // disconnect triggers, the counters and request log, the registration and the published
  // slave path.
  mutable std::mutex Mutex;
  TSensor Sensor;
  TQv2Model Qv2;
  TQv2_1Model Qv2_1;
  TAnalogueOutput Output;
  bool Range24;
  std::array<TFaultState, kFaultCount> Faults{};
  int DelayMs = 0;
  int DelayCommand = kAnyCommand;
  // The countdowns and chunk triggers are -1 when disarmed; each fires once and then disarms
  // itself in OnPacket.
  int DisconnectCountdown = -1;
  int DisconnectChunk = -1;
  int StallCountdown = -1;
  int StallChunk = -1;
  bool IsStalled = false;  // the transmitter takes no bytes from the line
  // A request with this command unplugs the line before the request is handled.
  int DisconnectCmd = -1;
  std::array<uint64_t, 256> Counts{};
  uint64_t Exchanges = 0;
  uint64_t Replies = 0;
  uint64_t Ignored = 0;
  std::deque<Bytes> Log;
  std::string RegFolder;
  std::string RegName;
  std::string RegLink;
  std::string SlavePath;
  bool IsRunning = false;

  // Atomic because the serving thread reads it in WriteReply without the state lock and SetPace
  // changes it from other threads.
  std::atomic<bool> Pace;

  // Life lock: serialises Start and Stop; guards Pty and Thread outside the serving thread,
  // which alone uses Pty while it runs.
  std::mutex LifeMutex;
  TPtyPair Pty;
  std::thread Thread;
  int WakeFd = -1;  // wakes the serving thread's poll for a stop or a disconnect

  // Signal lock: guards the stop and disconnect requests; the serving thread's timed waits
  // (reply delay, pacing) wait on SignalCv so that both cut them short.
  std::mutex SignalMutex;
  std::condition_variable SignalCv;
  bool StopRequested = false;
  bool DisconnectRequested = false;

  // Wait lock: guards Generation, bumped after every frame served and every state change.
  mutable std::mutex WaitMutex;
  mutable std::condition_variable WaitCv;
  uint64_t Generation = 0;

  // Increments under WaitMutex and notifies after releasing it. WaitFor compares Generation with
  // the value it saw before testing its predicate, so a change in between is not missed.
  void Bump() {
    {
      std::lock_guard<std::mutex> lock(WaitMutex);
      ++Generation;
    }
    WaitCv.notify_all();
  }

  // Adds 1 to the eventfd counter, which keeps it readable and so wakes any poll on it until
  // DrainWake empties it.
  void Wake() {
    const uint64_t one = 1;
    if (WakeFd >= 0) (void)!write(WakeFd, &one, sizeof one);
  }

  // The descriptor is non-blocking, so the loop ends on EAGAIN once the counter is zero.
  void DrainWake() {
    uint64_t value;
    while (WakeFd >= 0 && read(WakeFd, &value, sizeof value) > 0) {
    }
  }

  // Sets the flag under the signal lock, then notifies both the condition variable, for timed
  // waits, and the eventfd, for polls, so the serving thread notices wherever it is waiting.
  void Request(bool Stop) {
    {
      std::lock_guard<std::mutex> lock(SignalMutex);
      (Stop ? StopRequested : DisconnectRequested) = true;
    }
    SignalCv.notify_all();
    Wake();
  }

  bool Ending() {
    std::lock_guard<std::mutex> lock(SignalMutex);
    return StopRequested || DisconnectRequested;
  }

  // False when a stop or a disconnect came first.
  bool WaitUntil(std::chrono::steady_clock::time_point Deadline) {
    std::unique_lock<std::mutex> lock(SignalMutex);
    // wait_until with a predicate returns the predicate's value at the end. True means a request
    // came, so the result is negated.
    return !SignalCv.wait_until(lock, Deadline,
                                [this] { return StopRequested || DisconnectRequested; });
  }

  // Applies (and uses up) a fault for the reply to Cmd. Caller holds Mutex.
  bool Applies(TFault F, int Cmd) const {
    const TFaultState& f = Faults[static_cast<int>(F)];
    return f.On && (f.Command == kAnyCommand || f.Command == Cmd);
  }
  void Used(TFault F) {
    TFaultState& f = Faults[static_cast<int>(F)];
    if (f.Remaining > 0 && --f.Remaining == 0) f = TFaultState{};
  }
  // Take suits faults that act on the reply itself. Faults handed to the model as conditions are
  // tested with Applies and consumed with Used only when the model reports it acted on them.
  bool Take(TFault F, int Cmd) {
    if (!Applies(F, Cmd)) return false;
    Used(F);
    return true;
  }

  // Ignores the fault's command, because the getters that use it ask about no particular request.
  bool Rich() const {
    const TFaultState& f = Faults[static_cast<int>(TFault::StuffingRich)];
    return f.On;
  }

  // Caller holds Mutex.
  double IdealMa() const {
    // Family 1 takes the loop current from the output code and the chosen range; family 2 takes it
    // from the table image and the present input code.
    if (Family == 1) return Family1IdealMa(Qv2.OutputCode(false), Range24);
    return Family2IdealMa(Qv2_1.Image, Sensor.Code());
  }

  void Serve();
  void OnPacket(const uint8_t* Packet, int Len);
  Bytes ApplyReplyFaults(int Cmd, Bytes Reply);
  bool WriteAll(const uint8_t* Data, size_t Count);
  bool WriteReply(const Bytes& Wire);
  void LetToolRead();
  void Unplug();
};

Bytes TSimulator::Impl::ApplyReplyFaults(int Cmd, Bytes Reply) {
  // For family 1 the command byte becomes Cmd+1 and the sum is recomputed, so only the command is
  // wrong. For family 2 the reply becomes a well-formed status reply, carrying the ready bit if
  // set.
  if (Take(TFault::WrongCommand, Cmd)) {
    if (Family == 1) {
      Reply[1] = static_cast<uint8_t>(Cmd + 1);
      Reply.back() = SumChecksum(Reply.data(), static_cast<int>(Reply.size()) - 1);
    } else {
      const Bytes status = {kStatusOk, static_cast<uint8_t>(Qv2_1.Ready ? kStatusReadyBit : 0)};
      Reply = MakeAddressedPacket(kReplyAddress, kReplyHeader2, kReplyHeader3, status);
    }
  }
  // The last byte is the sum, or the CRC's high byte.
  if (Take(TFault::WrongCheck, Cmd)) Reply.back() ^= 0x01;
  Bytes wire = EncodeFrame(Reply);
  // Keeps the first half of the frame. For example, a 10-byte wire frame becomes 1 + 8/2 = 5
  // bytes.
  if (Take(TFault::Truncated, Cmd)) wire.resize(1 + (wire.size() - 2) / 2);
  if (Take(TFault::Garbage, Cmd))
    wire.insert(wire.begin(), std::begin(kGarbage), std::end(kGarbage));
  return wire;
}

void TSimulator::Impl::OnPacket(const uint8_t* Packet, int Len) {
  // Later frames of the same read are dropped because the thread is on its way out.
  if (Ending()) return;  // the cable is being pulled: later frames of this read are lost
  Bytes wire;
  int delayMs = 0;
  bool unplugBefore = false;
  bool unplugAfter = false;
  bool stallNow = false;
  {
    std::lock_guard<std::mutex> lock(Mutex);
    // -1 means the packet is not one this family's model takes, so it is counted as ignored and
    // gets no reply.
    const int cmd = Family == 1 ? TQv2Model::Peek(Packet, Len) : TQv2_1Model::Peek(Packet, Len);
    if (cmd < 0) {
      ++Ignored;
    } else {
      ++Counts[static_cast<size_t>(cmd)];
      ++Exchanges;
      Log.emplace_back(Packet, Packet + Len);
      // Only the last kRequestLogSize requests are kept.
      if (Log.size() > kRequestLogSize) Log.pop_front();
      // The request is counted and logged but not handled, and the line goes before any reply.
      if (DisconnectCmd == cmd) {
        DisconnectCmd = -1;
        unplugBefore = true;
      } else {
        TConditions c;
        // Conditions are only tested here. The model reports what it used, and only those faults
        // are counted down.
        c.Rich = Applies(TFault::StuffingRich, cmd);
        c.NeverReady = Applies(TFault::NeverReady, cmd);
        c.RefuseTable = Applies(TFault::RefuseTable, cmd);
        c.AlterTableRead = Applies(TFault::ReadBack, cmd);
        TModelResult r = Family == 1 ? Qv2.Handle(Packet, Len, c) : Qv2_1.Handle(Packet, Len, c);
        if (r.UsedRich) Used(TFault::StuffingRich);
        if (r.UsedNeverReady) Used(TFault::NeverReady);
        if (r.UsedRefuse) Used(TFault::RefuseTable);
        if (r.UsedAlter) Used(TFault::ReadBack);
        // A NoAnswer fault is used up only when there was an answer to hold back.
        if (r.Answer && !Take(TFault::NoAnswer, cmd)) {
          wire = ApplyReplyFaults(cmd, std::move(r.Reply));
          if (DelayMs > 0 && (DelayCommand == kAnyCommand || DelayCommand == cmd)) {
            delayMs = DelayMs;
          }
        }
        // ChunkTaken is the index of a table chunk the model stored in this exchange; it is -1
        // when no chunk was stored.
        if (r.ChunkTaken >= 0 && r.ChunkTaken == DisconnectChunk) {
          DisconnectChunk = -1;
          unplugAfter = true;
        }
        // Counts handled exchanges only: ignored packets and a disconnect-on-command request do
        // not count down.
        if (DisconnectCountdown > 0 && --DisconnectCountdown == 0) {
          DisconnectCountdown = -1;
          unplugAfter = true;
        }
        if (r.ChunkTaken >= 0 && r.ChunkTaken == StallChunk) {
          StallChunk = -1;
          stallNow = true;
        }
        if (StallCountdown > 0 && --StallCountdown == 0) {
          StallCountdown = -1;
          stallNow = true;
        }
        // Serve picks this up on its next turn and stops polling the line for input.
        if (stallNow) IsStalled = true;
      }
    }
  }
  Bump();  // the request is counted: waiters may look before the reply has gone out
  if (unplugBefore) {
    Request(false);
    return;
  }
  // A stop or disconnect during the delay drops the reply unsent.
  if (delayMs > 0 &&
      !WaitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs))) {
    return;
  }
  // The line fills before the reply leaves: the tool's next request then finds it full.
  if (stallNow) Pty.FillTowardsTransmitter();
  // Replies counts only replies written out in full.
  if (!wire.empty() && WriteReply(wire)) {
    std::lock_guard<std::mutex> lock(Mutex);
    ++Replies;
  }
  // Lets the tool read the last reply first, because closing the master would discard bytes the
  // tool had not read.
  if (unplugAfter) {
    LetToolRead();
    Request(false);
  }
  Bump();
}

void TSimulator::Impl::LetToolRead() {
  // On a real line the last reply has left the wire before the plug is pulled; on a pty the
  // master's close discards what the tool has not read yet. Written bytes reach the tool's
  // queue a little later (the kernel hands them over from a work queue), and there is no event
  // for "the other side has read", so watch the queue every millisecond: first for the reply
  // to arrive there, then for it to be gone, each for a bounded time.
  using TClock = std::chrono::steady_clock;
  const auto start = TClock::now();
  bool arrived = false;
  for (;;) {
    const int queued = Pty.QueuedForTool();
    arrived = arrived || queued > 0;
    if (arrived && queued == 0) return;
    const auto waited = TClock::now() - start;
    // Gives up after 50 ms when nothing ever arrived, or after 1 s in all; a stop or disconnect
    // ends the wait at once.
    if ((!arrived && waited > kArriveLimit) || waited > kDrainLimit) return;
    if (!WaitUntil(TClock::now() + std::chrono::milliseconds(1))) return;
  }
}

// Writes to the master until all bytes are out. On EAGAIN, and also on a zero return, it polls for
// room or for the eventfd. A stop or disconnect makes it return false, so the caller does not
// count the reply.
bool TSimulator::Impl::WriteAll(const uint8_t* Data, size_t Count) {
  const int fd = Pty.MasterFd();
  while (Count > 0) {
    const ssize_t n = write(fd, Data, Count);
    if (n > 0) {
      Data += n;
      Count -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    // The tool is not reading: wait for room, or for a stop or a disconnect.
    pollfd fds[2] = {{fd, POLLOUT, 0}, {WakeFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
    if (Ending()) return false;
    if (fds[1].revents & POLLIN) DrainWake();
  }
  return true;
}

bool TSimulator::Impl::WriteReply(const Bytes& Wire) {
  // Pacing example: one byte takes 86805 ns, so a 40-byte reply goes out in slices of 16, 16 and 8
  // at about 1.39, 2.78 and 3.47 ms after start.
  if (!Pace.load()) return WriteAll(Wire.data(), Wire.size());
  const auto start = std::chrono::steady_clock::now();
  for (size_t sent = 0; sent < Wire.size();) {
    const size_t n = std::min(kPaceSlice, Wire.size() - sent);
    if (!WaitUntil(start + kByteTime * static_cast<long long>(sent + n))) return false;
    if (!WriteAll(Wire.data() + sent, n)) return false;
    sent += n;
  }
  return true;
}

// Closes the line, then removes the registered link and marks the simulator as not running under
// the state lock; Bump tells waiters.
void TSimulator::Impl::Unplug() {
  Pty.Close();
  {
    std::lock_guard<std::mutex> lock(Mutex);
    RemovePortLink(RegLink, SlavePath);
    IsRunning = false;
  }
  Bump();
}

void TSimulator::Impl::Serve() {
  // Feed calls OnPacket on this thread, so a reply's delay, pacing and write hold up the reading
  // of the next bytes.
  TFrameReader reader([this](const uint8_t* Packet, int Len) { OnPacket(Packet, Len); });
  uint8_t buf[4096];
  bool wasStalled = false;
  for (;;) {
    if (Ending()) break;
    bool stalled;
    {
      std::lock_guard<std::mutex> lock(Mutex);
      stalled = IsStalled;
    }
    // Back from a stall: what waited on the line (filler, the tool's requests) is lost.
    if (wasStalled && !stalled) {
      Pty.DiscardTowardsTransmitter();
      reader.Reset();
    }
    wasStalled = stalled;
    // A stalled transmitter takes nothing; a hang-up is still noticed.
    const short events = stalled ? 0 : POLLIN;
    pollfd fds[2] = {{Pty.MasterFd(), events, 0}, {WakeFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Emptying the eventfd keeps poll from returning at once forever. The next turn re-checks
    // Ending and IsStalled, which is how a Wake from ClearFaults resumes reading.
    if (fds[1].revents & POLLIN) DrainWake();
    if (fds[0].revents & POLLIN) {
      const ssize_t n = read(Pty.MasterFd(), buf, sizeof buf);
      if (n > 0) {
        reader.Feed(buf, static_cast<int>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        break;
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      break;  // the line is gone: never spin on it
    }
  }
  bool stopping;
  {
    std::lock_guard<std::mutex> lock(SignalMutex);
    stopping = StopRequested;
  }
  // A disconnect (or a line that broke) unplugs here; a stop is finished by Stop itself.
  if (!stopping) Unplug();
}

TSimulator::TSimulator(TSimConfig Config) : P(std::make_unique<Impl>(Config)) {}

// Stops the thread and removes the registered link before Impl is destroyed.
TSimulator::~TSimulator() {
  Stop();
}

// Returns true at once if the simulator is running and no disconnect is pending. Otherwise it
// joins the old thread (which has unplugged), reopens the pty, clears the requests, and resets the
// per-connection state: the handshake, the chunk transfer and any stall. It then re-creates the
// registered link for the new slave path.
bool TSimulator::Start() {
  std::lock_guard<std::mutex> life(P->LifeMutex);
  bool unplugging;
  {
    std::lock_guard<std::mutex> lock(P->SignalMutex);
    unplugging = P->DisconnectRequested;
  }
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    if (P->IsRunning && !unplugging) return true;
  }
  if (P->Thread.joinable()) P->Thread.join();  // a disconnected thread: it unplugs and ends
  P->Pty.Close();
  if (P->WakeFd < 0 || !P->Pty.Open()) return false;
  {
    std::lock_guard<std::mutex> lock(P->SignalMutex);
    P->StopRequested = false;
    P->DisconnectRequested = false;
  }
  // Drops any wake left over from the last connection, so the new thread does not start with a
  // false wake-up.
  P->DrainWake();
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    P->SlavePath = P->Pty.SlavePath();
    P->Qv2_1.Relock();
    P->Qv2.Expected = 0;
    P->IsStalled = false;
    P->IsRunning = true;
    if (!P->RegName.empty()) {
      CreatePortLink(P->RegFolder, P->RegName, P->SlavePath);
    }
  }
  // The thread is started only after the state is set, so Serve begins with the new pty and the
  // cleared requests.
  P->Thread = std::thread([this] { P->Serve(); });
  P->Bump();
  return true;
}

// Serve does not unplug on a stop, so Stop closes the line and removes the link itself after
// joining the thread.
void TSimulator::Stop() {
  std::lock_guard<std::mutex> life(P->LifeMutex);
  P->Request(true);
  if (P->Thread.joinable()) P->Thread.join();
  P->Pty.Close();
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    RemovePortLink(P->RegLink, P->SlavePath);
    P->IsRunning = false;
  }
  P->Bump();
}

bool TSimulator::Running() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->IsRunning;
}

std::string TSimulator::PortPath() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->SlavePath;
}

// The name is checked and the folder made first. While running, the new link is created at once,
// and an old link of another name is removed only after that succeeds. While not running, the name
// is only remembered, and Start creates the link.
bool TSimulator::Register(const std::string& Name) {
  if (!ValidPortName(Name)) return false;
  const std::string folder = PortFolder();
  if (!EnsurePortFolder(folder)) return false;
  std::lock_guard<std::mutex> lock(P->Mutex);
  const std::string link = folder + "/" + Name;
  if (P->IsRunning && !CreatePortLink(folder, Name, P->SlavePath)) return false;
  if (!P->RegLink.empty() && P->RegLink != link) RemovePortLink(P->RegLink, P->SlavePath);
  P->RegFolder = folder;
  P->RegName = Name;
  P->RegLink = link;
  return true;
}

void TSimulator::Unregister() {
  std::lock_guard<std::mutex> lock(P->Mutex);
  RemovePortLink(P->RegLink, P->SlavePath);
  P->RegFolder.clear();
  P->RegName.clear();
  P->RegLink.clear();
}

std::string TSimulator::RegisteredPath() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->RegLink;
}

std::string TSimulator::PortDir() {
  return PortFolder();
}

// Gives what Output.Loop makes of the ideal current; IdealLoopCurrentMa gives the ideal current
// itself.
double TSimulator::LoopCurrentMa() {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->Output.Loop(P->IdealMa());
}

double TSimulator::IdealLoopCurrentMa() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->IdealMa();
}

void TSimulator::SetLoopOffset(double Ma) {
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    P->Output.OffsetMa = std::isfinite(Ma) ? Ma : 0.0;
  }
  P->Bump();
}

void TSimulator::SetLoopGainError(double Pct) {
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    P->Output.GainErrorPct = std::isfinite(Pct) ? Pct : 0.0;
  }
  P->Bump();
}

void TSimulator::SetLoopNoise(double Ua) {
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    P->Output.NoiseUa = std::isfinite(Ua) && Ua > 0 ? Ua : 0.0;
  }
  P->Bump();
}

void TSimulator::SetOutputRange24(bool Range24) {
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    P->Range24 = Range24;
  }
  P->Bump();
}

void TSimulator::SetLoad(double Load) {
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    P->Sensor.SetLoad(std::isfinite(Load) ? Load : 0.0);
  }
  P->Bump();
}

double TSimulator::Load() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->Sensor.Load();
}

int TSimulator::InputCode() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  // While the stuffing fault is on, both families report their fixed rich input code instead of
  // the sensor's.
  return P->Family == 1 ? P->Qv2.InputCode(P->Rich()) : P->Qv2_1.InputCode(P->Rich());
}

int TSimulator::SettledInputCode() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->Sensor.SettledCode();
}

void TSimulator::SetSettleTime(int Ms) {
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    P->Sensor.SetSettleTime(std::chrono::milliseconds(Ms < 0 ? 0 : Ms));
  }
  P->Bump();
}

void TSimulator::SetHysteresis(int Codes) {
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    P->Sensor.SetHysteresis(Codes);
  }
  P->Bump();
}

void TSimulator::SetNoise(int Amplitude) {
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    P->Sensor.SetNoise(Amplitude);
  }
  P->Bump();
}

int TSimulator::OutputCode() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  // -1 for the second family, which has no output code.
  return P->Family == 1 ? P->Qv2.OutputCode(P->Rich()) : -1;
}

TTable1Image TSimulator::Table1Image() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->Qv2.Image;
}

bool TSimulator::Table1Active() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->Qv2.Active;
}

int TSimulator::ZeroShift() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->Sensor.ZeroShift();
}

int TSimulator::ExpectedChunk() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->Qv2.Expected;
}

void TSimulator::SetTable1(const TTable1Image& Image, bool Active) {
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    P->Qv2.Image = Image;
    P->Qv2.Active = Active;
  }
  P->Bump();
}

void TSimulator::SetIdent(const std::string& Ident) {
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    P->Qv2.Ident = Ident;
  }
  P->Bump();
}

TTable2Image TSimulator::Table2Image() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->Qv2_1.Image;
}

void TSimulator::SetTable2Image(const TTable2Image& Image) {
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    P->Qv2_1.Image = Image;
  }
  P->Bump();
}

bool TSimulator::Unlocked() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->Qv2_1.Unlocked;
}

uint8_t TSimulator::ModeCode() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->Qv2_1.Mode;
}

void TSimulator::SetModeCode(uint8_t Code) {
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    P->Qv2_1.Mode = Code;
  }
  P->Bump();
}

void TSimulator::SetStatusReady(bool Ready) {
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    P->Qv2_1.Ready = Ready;
  }
  P->Bump();
}

uint64_t TSimulator::RequestCount(uint8_t Cmd) const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->Counts[Cmd];
}

uint64_t TSimulator::ExchangeCount() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->Exchanges;
}

uint64_t TSimulator::ReplyCount() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->Replies;
}

uint64_t TSimulator::IgnoredCount() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->Ignored;
}

std::vector<Bytes> TSimulator::RecentRequests() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return {P->Log.begin(), P->Log.end()};
}

void TSimulator::ResetCounters() {
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    P->Counts.fill(0);
    P->Exchanges = 0;
    P->Replies = 0;
    P->Ignored = 0;
    P->Log.clear();
  }
  P->Bump();
}

// Reads the generation, then tests Pred without any lock, since Pred may call the getters, which
// take the state lock. It then waits for the generation to change. If the state changed after Pred
// was tested, the generation differs and the wait returns at once. On timeout, Pred is tested one
// last time.
bool TSimulator::WaitFor(const std::function<bool()>& Pred,
                         std::chrono::milliseconds Timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + Timeout;
  std::unique_lock<std::mutex> lock(P->WaitMutex);
  for (;;) {
    const uint64_t seen = P->Generation;
    lock.unlock();
    if (Pred()) return true;
    lock.lock();
    if (!P->WaitCv.wait_until(lock, deadline, [&] { return P->Generation != seen; })) {
      lock.unlock();
      return Pred();
    }
  }
}

void TSimulator::SetFault(TFault Fault, bool On, int OnlyCommand, int Times) {
  const int i = static_cast<int>(Fault);
  if (i < 0 || i >= kFaultCount) return;
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    // A negative OnlyCommand means any command, and Times of 0 or less means no limit. Switching
    // off resets the whole state.
    P->Faults[i] = On ? TFaultState{true, OnlyCommand < 0 ? kAnyCommand : OnlyCommand,
                                    Times > 0 ? Times : kForever}
                      : TFaultState{};
  }
  P->Bump();
}

bool TSimulator::FaultOn(TFault Fault) const {
  const int i = static_cast<int>(Fault);
  if (i < 0 || i >= kFaultCount) return false;
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->Faults[i].On;
}

void TSimulator::SetReplyDelay(int DelayMs, int OnlyCommand) {
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    P->DelayMs = DelayMs > 0 ? DelayMs : 0;
    P->DelayCommand = OnlyCommand < 0 ? kAnyCommand : OnlyCommand;
  }
  P->Bump();
}

// Disarms the reply delay and every disconnect and stall trigger as well as the faults, and ends a
// stall.
void TSimulator::ClearFaults() {
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    P->Faults.fill(TFaultState{});
    P->DelayMs = 0;
    P->DelayCommand = kAnyCommand;
    P->DisconnectCountdown = -1;
    P->DisconnectChunk = -1;
    P->DisconnectCmd = -1;
    P->StallCountdown = -1;
    P->StallChunk = -1;
    P->IsStalled = false;
  }
  P->Wake();  // a stalled serving thread reads again
  P->Bump();
}

// Does nothing when not running. The life lock keeps Start and Stop out until the serving thread
// has unplugged and been joined; a later Start opens a new line.
void TSimulator::Disconnect() {
  std::lock_guard<std::mutex> life(P->LifeMutex);
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    if (!P->IsRunning) return;
  }
  // The serving thread unplugs on its way out; once joined, the line is gone.
  P->Request(false);
  if (P->Thread.joinable()) P->Thread.join();
}

void TSimulator::DisconnectAfterExchanges(int Count) {
  std::lock_guard<std::mutex> lock(P->Mutex);
  // A count of 0 or less disarms the trigger, and so does a negative chunk below.
  P->DisconnectCountdown = Count > 0 ? Count : -1;
}

void TSimulator::DisconnectAfterChunk(int Chunk) {
  std::lock_guard<std::mutex> lock(P->Mutex);
  P->DisconnectChunk = Chunk >= 0 ? Chunk : -1;
}

void TSimulator::DisconnectOnCommand(int Cmd) {
  std::lock_guard<std::mutex> lock(P->Mutex);
  P->DisconnectCmd = Cmd >= 0 && Cmd <= 255 ? Cmd : -1;
}

void TSimulator::StallAfterChunk(int Chunk) {
  std::lock_guard<std::mutex> lock(P->Mutex);
  P->StallChunk = Chunk >= 0 ? Chunk : -1;
}

void TSimulator::StallAfterExchanges(int Count) {
  std::lock_guard<std::mutex> lock(P->Mutex);
  P->StallCountdown = Count > 0 ? Count : -1;
}

bool TSimulator::Stalled() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->IsStalled;
}

// Fixed at construction, so it is read without the lock.
int TSimulator::Family() const {
  return P->Family;
}

bool TSimulator::Pacing() const {
  return P->Pace.load();
}

void TSimulator::SetPace(bool On) {
  // Takes effect at the next slice or reply written. No lock and no Bump are needed, since only
  // the atomic changes.
  P->Pace.store(On);
}

// Builds one status line. A fixed head gives the family, state, load, codes and exchanges
// (snprintf cuts it at 255 characters). Then come the port and link, the faults with any @command
// and the delay, or "none", and the stall, pacing, settle, hysteresis and noise when set. The line
// ends with the ideal loop current and any loop errors.
std::string TSimulator::StatusText() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  const bool rich = P->Rich();
  char head[256];
  if (P->Family == 1) {
    std::snprintf(head, sizeof head,
                  "family 1 %s load %.3f input %d output %d zero %d table %s exchanges %llu",
                  P->IsRunning ? "running" : "unplugged", P->Sensor.Load(), P->Qv2.InputCode(rich),
                  P->Qv2.OutputCode(rich), P->Sensor.ZeroShift(),
                  P->Qv2.Active ? "active" : "inactive",
                  static_cast<unsigned long long>(P->Exchanges));
  } else {
    std::snprintf(head, sizeof head, "family 2 %s load %.3f input %d mode %u %s exchanges %llu",
                  P->IsRunning ? "running" : "unplugged", P->Sensor.Load(),
                  P->Qv2_1.InputCode(rich), P->Qv2_1.Mode,
                  P->Qv2_1.Unlocked ? "unlocked" : "locked",
                  static_cast<unsigned long long>(P->Exchanges));
  }
  std::string text = head;
  text += " port " + (P->SlavePath.empty() ? std::string("-") : P->SlavePath);
  if (!P->RegLink.empty()) text += " link " + P->RegLink;
  text += " faults";
  bool any = false;
  for (int i = 0; i < kFaultCount; ++i) {
    if (!P->Faults[i].On) continue;
    text += std::string(" ") + FaultName(static_cast<TFault>(i));
    if (P->Faults[i].Command != kAnyCommand) {
      text += '@';  // not "@" + to_string(): a GCC 12 -O3 false -Wrestrict warning
      text += std::to_string(P->Faults[i].Command);
    }
    any = true;
  }
  if (P->DelayMs > 0) {
    text += " delay=" + std::to_string(P->DelayMs);
    any = true;
  }
  if (!any) text += " none";
  if (P->IsStalled) text += " stalled";
  if (P->Pace.load()) text += " paced";
  if (P->Sensor.SettleTime().count() > 0) {
    text += " settle " + std::to_string(P->Sensor.SettleTime().count());
  }
  if (P->Sensor.Hysteresis() > 0) text += " hysteresis " + std::to_string(P->Sensor.Hysteresis());
  if (P->Sensor.NoiseAmplitude() > 0) {
    text += " noise " + std::to_string(P->Sensor.NoiseAmplitude());
  }
  char loop[160];
  std::snprintf(loop, sizeof loop, " loop %.4f mA", P->IdealMa());
  text += loop;
  if (P->Family == 1) text += P->Range24 ? " range 0-24" : " range 4-20";
  if (P->Output.OffsetMa != 0 || P->Output.GainErrorPct != 0 || P->Output.NoiseUa != 0) {
    std::snprintf(loop, sizeof loop, " loop-error offset %g mA gain %g %% noise %g uA",
                  P->Output.OffsetMa, P->Output.GainErrorPct, P->Output.NoiseUa);
    text += loop;
  }
  return text;
}

}  // namespace qvcal::sim
