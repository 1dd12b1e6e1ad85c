#include "discovery/protocol_determinate.h"

#include <chrono>
#include <utility>

#include "qv2/qv2_dev.h"
#include "qv2_1/qv2_1_dev.h"

namespace qvcal {

TProtocolDet::TProtocolDet(TWindowSink* Window, TConnection* Connection, TPortLists PortLists)
    : Wnd(Window), Conn(Connection), Lists(std::move(PortLists)) {
  // Frames that fail both checks are of no use to discovery. The link starts without a job: an
  // idle program costs no wake-ups.
  LinkObj = std::make_unique<TSLIPWork>([](const uint8_t*, int) {}, nullptr);
  ScanObj = std::make_unique<TPortScan>([this] { return Searching(); });
}

TProtocolDet::~TProtocolDet() {
  EndLink();
}

bool TProtocolDet::Active() const {
  return (Running() || Found()) && !Closing.load(std::memory_order_acquire);
}

bool TProtocolDet::Searching() const {
  // A Stop since the pass began ends the pass, even when a Start has followed it at once.
  return Running() && !Closing.load(std::memory_order_acquire) &&
         Stops.load(std::memory_order_acquire) == PassStops.load(std::memory_order_acquire);
}

bool TProtocolDet::Nap(int Ms) {
  std::unique_lock<std::mutex> lock(NapLock);
  NapWake.wait_for(lock, std::chrono::milliseconds(Ms), [this] { return !Active(); });
  return Active();
}

void TProtocolDet::Wake() {
  // Taking the lock orders the flag change before a napping worker's next look at it.
  { std::lock_guard<std::mutex> lock(NapLock); }
  NapWake.notify_all();
  if (ScanObj) ScanObj->Wake();
}

void TProtocolDet::Start() {
  if (Closing.load()) return;
  std::lock_guard<std::mutex> lock(Lock);
  if (Found()) return;  // a device holds the transmitter
  RunningFlag.store(true);
  LinkObj->SetJob([this] { DetectJob(); });
}

void TProtocolDet::Stop() {
  if (Closing.load()) return;
  bool wasFound;
  {
    std::lock_guard<std::mutex> lock(Lock);
    RunningFlag.store(false);
    Stops.fetch_add(1);
    wasFound = FoundFlag.exchange(false);
    if (!wasFound) {
      // A pass under way sees the flags, ends its probes at once and leaves nothing open.
      LinkObj->Close();
      LinkObj->SetJob(nullptr);
    }
  }
  Wake();
  // A reply wait under way on a listed port ends now; a round that opens its port after this
  // finds discovery stopped and closes it again.
  if (!wasFound) ScanObj->CloseAll();
  if (wasFound) {
    // Outside Lock: the devices' Stop send WM_DISCONNECTED and wait for the window.
    if (DeviceFamily() < 2) {
      if (qv2::QV2Dev* dev = Conn->Dev2()) dev->Stop();
    } else if (DeviceFamily() == 2) {
      if (qv2_1::QV2_1Dev* dev = Conn->Dev2_1()) dev->Stop();
      // The stopped device's port is let go: left open, its reader would keep taking the
      // transmitter's replies from the next program that opens the port (an administrator's
      // open is not refused), and that program would find nothing. The next search opens it
      // again.
      LinkObj->Close();
    }
  }
  Wnd->SendMessage(WM_DISCONNECTED, 0, 0);
}

std::string PortPathForName(const std::string& Name, const TPortLists& Lists) {
  if (Name.empty() || Name.find_first_of("/\\") != std::string::npos) return Name;
  TRSLevel::TPortList listed;
  if (Lists.FromRegistry) {
    Lists.FromRegistry(&listed);
  } else {
    TRSLevel lister([](bool, const uint8_t*, uint32_t) {});  // never opened: lists only
    lister.ListPortsFromRegistry(&listed);
  }
  for (const auto& path : listed) {
    if (TRSLevel::PortNameFromPath(path) == Name) return path;
  }
  return TRSLevel::PortPathFromName(Name);
}

void TProtocolDet::SetManualPort(const std::string& Name) {
  std::lock_guard<std::mutex> lock(Lock);
  ManualName = Name;
}

std::string TProtocolDet::ManualPortPath() const {
  std::string name;
  {
    std::lock_guard<std::mutex> lock(Lock);
    name = ManualName;
  }
  // Listing the ports happens outside the lock: the window's thread sets the name meanwhile.
  return PortPathForName(name, Lists);
}

void TProtocolDet::Halt() {
  if (!LinkObj) return;
  Closing.store(true);
  Wake();
  LinkObj->DetachJob();
  ScanObj->Halt();
}

void TProtocolDet::EndLink() {
  Halt();
  LinkObj.reset();
  ScanObj.reset();
}

void TProtocolDet::DetectJob() {
  PassStops.store(Stops.load());
  if (!Nap(kPassPauseMs)) {
    LinkObj->Close();
    return;
  }
  // A stopped second-family device already left the link in this mode; a search never runs
  // beside that device's work, so setting it again costs nothing and keeps discovery sound.
  LinkObj->FramingMode.store(255);
  if (ManualPort.load()) {
    const std::string path = ManualPortPath();
    {
      std::lock_guard<std::mutex> lock(Lock);
      Ports.assign(1, path);
    }
    SearchFixedPort(" (manual)");
    return;
  }
  // The listed ports are probed on engines of their own; discovery's link holds no port
  // meanwhile (the fixed port of an earlier pass, or the port a stopped second-family device
  // left open on it).
  LinkObj->Close();
  const auto list = [this](const TPortLists::TLister& Injected, bool Registry) {
    Ports.clear();
    if (Injected) return Injected(&Ports);
    return Registry ? LinkObj->Port().ListPortsFromRegistry(&Ports)
                    : LinkObj->Port().ListPortsFromDosDevices(&Ports);
  };
  if (list(Lists.FromRegistry, true) > 0 && !Ports.empty()) {
    ScanPortList(" (reg)");
  } else if (list(Lists.FromDosDevices, false) > 0 && !Ports.empty()) {
    ScanPortList(" (dos)");
  }
  // Nothing listed: the next pass looks again.
}

void TProtocolDet::OpenPort(const std::string& Path) {
  LinkObj->Open(Path, kBaudRate);
  OpenPath = Path;
}

std::string TProtocolDet::ProbeRound() {
  static constexpr uint8_t kKinds[] = {0, 1, 2};
  for (uint8_t kind : kKinds) {
    if (!Nap(kPassPauseMs)) break;
    std::string reply = Probe(kind, kind == 2 ? kProbeStatusCmd : kProbeIdentCmd);
    if (Answered(reply)) return reply;
  }
  return kNoReply;
}

void TProtocolDet::SearchFixedPort(const std::string& Suffix) {
  const std::string path = Ports.front();
  // The port stays open from one round to the next: closing it would drop DTR and RTS every
  // round. It is opened when it is not open on this path: first round, a changed setting, a
  // port that went away (the reader closes it) or could not be opened. A stopped second-family
  // device leaves the link open on its port: that is probed as it is.
  if (!LinkObj->Port().IsOpen() || OpenPath != path) OpenPort(path);
  // Nothing could answer on a port that would not open: the next pass tries again.
  if (!LinkObj->Port().IsOpen()) return;
  const std::string reply = ProbeRound();
  if (!Searching()) {
    // Stopped during the round: the port may have been opened after Stop closed it.
    LinkObj->Close();
    return;
  }
  if (Answered(reply)) {
    const uint8_t family = ClassifyReply(reply);
    Family.store(family);
    if (family != kFamilyNone && HandOver(path, family, Suffix)) return;
  }
}

void TProtocolDet::ScanPortList(const std::string& Suffix) {
  std::string winner;
  uint8_t family = kFamilyNone;
  ScanObj->Run(Ports, [&](size_t Index, const TPortScan::TResult& Result) {
    if (Result.Outcome != TPortScan::TOutcome::Answered) return false;
    const uint8_t f = ClassifyReply(Result.Reply);
    Family.store(f);
    // A reply of neither family is treated as no reply: on to the next port.
    if (f == kFamilyNone) return false;
    winner = Ports[Index];
    family = f;
    return true;
  });
  if (winner.empty() || !Running()) return;
  if (family == 2) {
    // The probing engine has let the port go; the second-family device works on this link.
    OpenPort(winner);
    // Gone meanwhile: nothing is handed over, and the next pass searches again.
    if (!LinkObj->Port().IsOpen()) return;
  }
  if (!HandOver(winner, family, Suffix)) LinkObj->Close();
}

bool TProtocolDet::HandOver(const std::string& Path, uint8_t DevFamily, const std::string& Suffix) {
  // The first-family device opens the port on a link of its own.
  if (DevFamily != 2) LinkObj->Close();
  std::lock_guard<std::mutex> lock(Lock);
  if (!Searching()) {
    LinkObj->Close();
    return false;
  }
  FoundFlag.store(true);
  FoundPath = Path;
  LinkObj->SetJob(nullptr);  // this pass is discovery's last
  if (DevFamily != 2) {
    Conn->PortInfo.Set(TRSLevel::PortNameFromPath(Path) + Suffix, Path);
    if (qv2::QV2Dev* dev = Conn->Dev2()) {
      dev->StartConnect();
    } else {
      Conn->StoreDev2(std::make_unique<qv2::QV2Dev>(Wnd, &Conn->PortInfo));
    }
  } else {
    if (qv2_1::QV2_1Dev* dev = Conn->Dev2_1()) {
      dev->StartConnect();
    } else {
      Conn->StoreDev2_1(std::make_unique<qv2_1::QV2_1Dev>(LinkObj.get(), Wnd));
    }
  }
  return true;
}

std::string TProtocolDet::FoundPortPath() const {
  std::lock_guard<std::mutex> lock(Lock);
  return FoundPath;
}

std::string TProtocolDet::Probe(uint8_t Kind, uint8_t Cmd) {
  uint8_t reply[kProbeReplyCapacity + 1];
  int len = kProbeReplyCapacity;
  if (!Exchange(Kind, Cmd, nullptr, 0, reply, len, kProbeTimeoutMs) || len < 0) return kNoReply;
  return std::string(reinterpret_cast<const char*>(reply), static_cast<size_t>(len));
}

bool TProtocolDet::Exchange(uint8_t Kind, uint8_t Cmd, const uint8_t* Data, int DataLen,
                            uint8_t* Reply, int& ReplyLen, int TimeoutMs) {
  const bool callerBuffer = Reply != nullptr && ReplyLen > 0;
  if (!Active() || !Nap(kRequestPauseMs) || !LinkObj) {
    if (callerBuffer) ReplyLen = -1;
    return false;
  }
  int len = kLinkBufferCapacity;
  const bool built = BuildProbeRequest(Kind, Cmd, Data, DataLen, RequestBuf.data(), len);
  if (!built) {
    if (callerBuffer) ReplyLen = -1;
    return false;
  }
  if (!callerBuffer) {
    int capacity = kLinkBufferCapacity;
    return LinkObj->Transact(Cmd, RequestBuf.data(), len, ReplyBuf.data(), capacity, TimeoutMs);
  }
  return LinkObj->Transact(Cmd, RequestBuf.data(), len, Reply, ReplyLen, TimeoutMs);
}

uint8_t TProtocolDet::ClassifyReply(const std::string& Reply) {
  const size_t n = Reply.size();
  if (n >= 7) {
    const auto b0 = static_cast<uint8_t>(Reply[0]);
    const auto b1 = static_cast<uint8_t>(Reply[1]);
    const auto b2 = static_cast<uint8_t>(Reply[2]);
    if (b0 == kAddressedPacketHead && b1 < 0x3B && b2 >= 0x80 && b2 <= 0xF0) return 2;
  }
  return n >= 3 ? 1 : kFamilyNone;
}

}  // namespace qvcal
