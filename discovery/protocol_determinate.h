// Discovery: finds the port a transmitter answers on, tells its family and hands the port over
// to the device object of that family.
//
// Probes (discovery/port_scan.h has them with their pacing), in framing mode 255 so that a reply
// of either layout counts and arrives with its check bytes:
//   1, 2  short packet, command 0                    C0 FF 00 01 C1                 100 ms
//   3     addressed packet to 63 (0, 0), command 8   C0 12 3F 00 00 08 91 D1 C1     100 ms
// Each probe comes 50 ms after the one before (and 10 ms more before its request); the first
// reply classifies the port, with n its length and b0..b2 its first bytes:
//   2    n >= 7, b0 = 12, b1 < 3B, 80 <= b2 <= F0   (the second family's own reply header)
//   1    otherwise, n >= 3
//   255  anything shorter: fits neither family
//
// Candidates: the port the operator fixed (caption suffix " (manual)"), else the ports the
// machine lists (" (reg)"), else the fallback list (" (dos)"). The fixed port is probed on
// discovery's own link and stays open from one round to the next while it is open on the same
// path (closing it would drop DTR and RTS, which power some converters). The listed ports are
// probed all at once, each on a link engine of its own (TPortScan), and the first port in list
// order that answers wins, exactly as if they were probed one after another: a later port's
// answer waits until every earlier port has been ruled out. A port that cannot be opened is
// ruled out at once.
//
// Hand-over. First family: discovery's link is closed, path and caption go into the
// connection's PortInfo and the QV2Dev is created or restarted; it opens the port on a link of
// its own. Second family: discovery's link is opened on the port (the probing engine has let it
// go) and the QV2_1Dev takes it over.
//
// Threads: the jobs, the probes and the hand-over run on the link's worker (the listed ports'
// rounds on their engines' workers); Start, Stop and SetManualPort on the window's thread (or
// the tool's). Stop never waits for a pass: it only takes Lock, which the hand-over holds briefly
// and never across a window message, and closes the ports in use.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/window_sink.h"
#include "discovery/connection.h"
#include "discovery/port_scan.h"
#include "link/frame_codec.h"
#include "link/rs_level.h"
#include "link/slip_work.h"

namespace qvcal {

// Where the candidate ports come from. An empty function means the link port's own list;
// tests and tools inject theirs so that only the ports they mean are ever opened.
struct TPortLists {
  using TLister = std::function<int(TRSLevel::TPortList* List)>;
  TLister FromRegistry;    // entries on success, 0 when none
  TLister FromDosDevices;  // entries on success, -1 when none
};

// The path of the port an operator names: a bare name that the first list holds (a port
// folder's entry such as "SIM1", as a registered simulator makes it) stands for that entry;
// any other name is a device name ("ttyUSB0" means /dev/ttyUSB0, "COM3" \\.\COM3) and a
// path stays as it is.
std::string PortPathForName(const std::string& Name, const TPortLists& Lists);

class TProtocolDet {
 public:
  static constexpr uint8_t kFamilyNone = 255;
  static constexpr int kBaudRate = kProbeBaudRate;
  static constexpr int kPassPauseMs = kProbePauseMs;  // before every pass and before every probe
  // Probe's text for "no reply"; a reply that happened to spell it would count as none.
  static constexpr const char* kNoReply = kNoProbeReply;

  // The link starts with no job and no port open. Window and Connection must outlive the
  // object.
  TProtocolDet(TWindowSink* Window, TConnection* Connection, TPortLists PortLists = {});
  // Ends the link without a message: its job detached (a pass under way ends first), worker
  // and reader joined, port closed. A QV2_1Dev that runs on this link must be gone already.
  ~TProtocolDet();
  TProtocolDet(const TProtocolDet&) = delete;
  TProtocolDet& operator=(const TProtocolDet&) = delete;

  // Searching from the next pass on; nothing while a device is handed over.
  void Start();
  // Ends a search (the port is closed) or stops the handed-over device; then WM_DISCONNECTED.
  void Stop();
  // The port probed while ManualPort is set: a name ("ttyUSB0", "SIM1") or a path. A name is
  // looked up at every pass (PortPathForName), so a port registered later is found.
  void SetManualPort(const std::string& Name);
  std::string ManualPortPath() const;
  // The port of the last hand-over (either family); empty before the first.
  std::string FoundPortPath() const;
  // Why the latest open of discovery's own link failed (None after one that succeeded): lets a
  // caller searching a fixed port say at once that another program holds it.
  TOpenFailure LastOpenFailure() const {
    return LinkObj ? LinkObj->Port().LastOpenFailure() : TOpenFailure::None;
  }

  std::atomic<bool> ManualPort{false};  // written by the window

  // 1 or 2 after a classified reply, 255 before any (and after a reply of neither family).
  uint8_t DeviceFamily() const { return Family.load(std::memory_order_acquire); }
  bool Running() const { return RunningFlag.load(std::memory_order_acquire); }
  bool Found() const { return FoundFlag.load(std::memory_order_acquire); }
  // Discovery's link, lent to a second-family device; null after EndLink.
  TSLIPWork* Link() const { return LinkObj.get(); }

  // Teardown in two steps (TConnection::Shutdown runs them): Halt takes the job off the link
  // (waiting for a pass under way) and refuses every later Start and Stop; EndLink then ends
  // the link itself. Neither sends a message.
  void Halt();
  void EndLink();

  // The job of the link's worker while searching.
  void DetectJob();

  // One probe: kind 0 or 1 the short packet, 2 the addressed one. The reply's bytes one
  // character each, or kNoReply.
  std::string Probe(uint8_t Kind, uint8_t Cmd);
  // One request of the given kind on discovery's link. Reply may be null (or ReplyLen not
  // positive): the reply then goes to an inner buffer. False at once, nothing sent, unless
  // searching or handed over.
  bool Exchange(uint8_t Kind, uint8_t Cmd, const uint8_t* Data, int DataLen, uint8_t* Reply,
                int& ReplyLen, int TimeoutMs);
  static uint8_t ClassifyReply(const std::string& Reply);
  static bool Answered(const std::string& Reply) { return Reply != kNoReply; }

 private:
  bool Active() const;
  // Running, not closing, and not stopped since the pass under way began.
  bool Searching() const;
  // Waits Ms, less when discovery stops or goes away; false then.
  bool Nap(int Ms);
  void Wake();
  void OpenPort(const std::string& Path);
  // Up to three probes on the open port; the first reply, or kNoReply.
  std::string ProbeRound();
  void SearchFixedPort(const std::string& Suffix);
  // All listed ports at once; the first in list order that answers either family is handed over.
  void ScanPortList(const std::string& Suffix);
  // False when discovery was stopped meanwhile: nothing handed over, the port closed.
  bool HandOver(const std::string& Path, uint8_t DevFamily, const std::string& Suffix);

  TWindowSink* Wnd;
  TConnection* Conn;
  TPortLists Lists;

  std::atomic<bool> RunningFlag{false};
  std::atomic<bool> FoundFlag{false};
  std::atomic<bool> Closing{false};  // Halt: no job, no Start, no Stop any more
  std::atomic<uint8_t> Family{kFamilyNone};
  std::atomic<uint64_t> Stops{0};      // Stop calls so far
  std::atomic<uint64_t> PassStops{0};  // Stops when the pass under way began (worker writes)

  // Guards ManualName and FoundPath and makes Start, Stop and the hand-over exclude each other,
  // so that a find racing a Stop is either handed over before it (and stopped by it) or dropped.
  mutable std::mutex Lock;
  std::string ManualName;
  std::string FoundPath;

  std::mutex NapLock;  // pairs with NapWake; the flags it watches are atomics
  std::condition_variable NapWake;

  // Worker only.
  TRSLevel::TPortList Ports;  // candidates of the current pass
  std::string OpenPath;       // the port this link last opened
  std::array<uint8_t, kLinkBufferSize> RequestBuf{};
  std::array<uint8_t, kLinkBufferSize> ReplyBuf{};

  std::unique_ptr<TPortScan> ScanObj;  // its engines' rounds call Searching
  std::unique_ptr<TSLIPWork> LinkObj;  // last: its worker must end before the fields above go
};

}  // namespace qvcal
