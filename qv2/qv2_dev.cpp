#include "qv2/qv2_dev.h"

#include <chrono>
#include <thread>

namespace qvcal::qv2 {

namespace {

// Consecutive failed poll reads tolerated before the window hears that the link is lost.
constexpr uint8_t kPollFailuresTolerated = 5;
constexpr int kConnectPauseMs = 100;

}  // namespace

QV2Dev::QV2Dev(TWindowSink* Window, TPortInfo* Port)
    : Wnd(Window), PortInfo(Port), Link([](const uint8_t*, int) {}, nullptr) {
  // Frames that answer no request are dropped (the handler above does nothing); replies are
  // the sum-checked frames that echo the pending command.
  Link.FramingMode.store(0);
  StartConnect();
}

QV2Dev::~QV2Dev() {
  {
    std::lock_guard<std::mutex> lock(StateLock);
    Quitting.store(true);
  }
  StateChanged.notify_all();
  Link.DetachJob();
  // Link goes first among the members: its destructor ends the worker and the reader and
  // closes the port.
}

void QV2Dev::StartConnect() {
  std::lock_guard<std::mutex> lock(StateLock);
  if (Connected() || Quitting.load()) return;
  if (!Connecting()) {
    ConnectingFlag.store(true, std::memory_order_release);
    ++Session;
  }
  Link.SetJob([this] { ConnectJob(); });
}

void QV2Dev::Stop() {
  Link.Close();
  {
    std::lock_guard<std::mutex> lock(StateLock);
    ConnectedFlag.store(false, std::memory_order_release);
    ConnectingFlag.store(false, std::memory_order_release);
    ++Session;
  }
  StateChanged.notify_all();
  Wnd->SendMessage(WM_DISCONNECTED, 0, 0);
}

void QV2Dev::Pause() {
  Holds.fetch_add(1);
  Link.Pause();
  // The link lets a pass under way finish; its read must not land between our commands (a
  // transmitter abandons a table transfer on any other command).
  std::lock_guard<std::mutex> wait(PollGate);
}

void QV2Dev::Resume() {
  int holds = Holds.load();
  while (holds > 0 && !Holds.compare_exchange_weak(holds, holds - 1)) {
  }
  Link.Resume();
}

bool QV2Dev::BuildRequest(uint8_t Cmd, const uint8_t* Data, int DataLen, uint8_t* Out, int& Len) {
  if (DataLen < 0 || (DataLen > 0 && Data == nullptr)) {
    Len = -1;
    return false;
  }
  return BuildShortPacket(Cmd, Data, DataLen, Out, Len);
}

bool QV2Dev::Exchange(uint8_t Cmd, const uint8_t* Data, int DataLen, uint8_t* Reply, int& ReplyLen,
                      int TimeoutMs) {
  if (!Connecting() && !Connected()) return false;
  std::lock_guard<std::mutex> lock(BufLock);
  int requestLen = kLinkBufferCapacity;
  if (!BuildRequest(Cmd, Data, DataLen, RequestBuf.data(), requestLen)) return false;
  if (Reply == nullptr || ReplyLen <= 0) {
    int innerLen = kLinkBufferCapacity;
    return Link.Transact(Cmd, RequestBuf.data(), requestLen, ReplyBuf.data(), innerLen, TimeoutMs);
  }
  return Link.Transact(Cmd, RequestBuf.data(), requestLen, Reply, ReplyLen, TimeoutMs);
}

std::string QV2Dev::ReadIdent() {
  std::array<uint8_t, kShortReplyCapacity> reply{};
  int len = kShortReplyCapacity;
  if (!Exchange(kCmdIdent, nullptr, 0, reply.data(), len, kCommandTimeoutMs)) return "Error";
  // The text is the payload (between the echoed command and the sum), up to a zero byte.
  std::string text;
  for (int i = 2; i < len - 1 && reply[i] != 0 && text.size() < 8; ++i) {
    text.push_back(static_cast<char>(reply[i]));
  }
  return text;
}

bool QV2Dev::IsTableActive() {
  std::array<uint8_t, kShortReplyCapacity> reply{};
  int len = kShortReplyCapacity;
  if (!Exchange(kCmdIdent, nullptr, 0, reply.data(), len, kCommandTimeoutMs)) return false;
  return len >= 2 && reply[len - 2] == 0xAA;
}

int QV2Dev::ReadCode(uint8_t Cmd) {
  std::array<uint8_t, kShortReplyCapacity> reply{};
  int len = kShortReplyCapacity;
  if (!Exchange(Cmd, nullptr, 0, reply.data(), len, kCommandTimeoutMs)) return -1;
  if (len < 4) return -1;
  return getU16le(&reply[2]);
}

int QV2Dev::ReadInputCode() {
  return ReadCode(kCmdInputCode);
}
int QV2Dev::ReadOutputCode() {
  return ReadCode(kCmdOutputCode);
}

bool QV2Dev::SimpleCommand(uint8_t Cmd) {
  int unused = 0;
  return Exchange(Cmd, nullptr, 0, nullptr, unused, kCommandTimeoutMs);
}

bool QV2Dev::SetZero() {
  return SimpleCommand(kCmdSetZero);
}
bool QV2Dev::ResetZero() {
  return SimpleCommand(kCmdResetZero);
}
bool QV2Dev::EraseTable() {
  return SimpleCommand(kCmdEraseTable);
}

bool QV2Dev::Nap(int Ms, uint32_t ForSession) {
  std::unique_lock<std::mutex> lock(StateLock);
  StateChanged.wait_for(lock, std::chrono::milliseconds(Ms),
                        [&] { return Quitting.load() || Session != ForSession; });
  return !Quitting.load() && Session == ForSession;
}

void QV2Dev::ConnectJob() {
  uint32_t session = 0;
  {
    std::lock_guard<std::mutex> lock(StateLock);
    if (Quitting.load()) return;
    if (!Connecting()) {
      Link.SetJob(nullptr);
      return;
    }
    session = Session;
  }
  bool opened = false;
  bool identified = false;
  if (Nap(kConnectPauseMs, session)) {
    Link.Open(PortInfo->Path(), kBaudRate);
    opened = true;
    if (Nap(kConnectPauseMs, session)) {
      identified = ReadIdent().find("QV") != std::string::npos;
      std::lock_guard<std::mutex> lock(StateLock);
      identified = identified && Session == session && !Quitting.load();
    }
  }
  if (identified) {
    // The window's handler asks for the identification and the table state while this pass
    // waits here: Connecting is still set, Connected not yet.
    Wnd->SendMessage(WM_CONNECTED, 0, 0);
    FailCount = 0;
    std::lock_guard<std::mutex> lock(StateLock);
    // A Stop during the message must not be undone here: the object would count as
    // connected while stopped and never connect again.
    if (Session == session && !Quitting.load()) {
      Link.SetJob([this] { PollJob(); });
      ConnectedFlag.store(true, std::memory_order_release);
      return;
    }
  }
  // Not identified, or stopped meanwhile: the port is closed (a Stop may have come before
  // this pass opened it) and, while still connecting, opened afresh on the next pass.
  if (opened) Link.Close();
  std::lock_guard<std::mutex> lock(StateLock);
  if (!Connecting() && !Quitting.load()) Link.SetJob(nullptr);
}

void QV2Dev::PollJob() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!Connected() || Quitting.load()) return;
  int v = -1;
  {
    std::lock_guard<std::mutex> gate(PollGate);
    if (Holds.load() > 0) return;
    v = ReadOutputCode();
  }
  if (v >= 0) {
    FailCount = 0;
    if (Connected() && !Quitting.load()) Wnd->SendMessage(WM_RAW_VALUE, v, 0);
    return;
  }
  // Saturates instead of wrapping, so a lost link keeps being reported.
  if (FailCount < 255) ++FailCount;
  if (FailCount > kPollFailuresTolerated && Connected() && !Quitting.load()) {
    Wnd->SendMessage(WM_LINK_LOST, -1, 0);
  }
}

}  // namespace qvcal::qv2
