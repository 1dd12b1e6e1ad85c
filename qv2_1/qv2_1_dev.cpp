#include "qv2_1/qv2_1_dev.h"

#include <array>
#include <chrono>
#include <cstring>

#include "base/pause_guard.h"
#include "qv2_1/access_to_device.h"
#include "qv2_1/qv2_1_reply.h"

namespace qvcal::qv2_1 {

namespace {

constexpr uint8_t kCmdMode = 7;
constexpr uint8_t kCmdStatus = 8;
constexpr uint8_t kCmdAccess = 19;
constexpr uint8_t kCmdInputCode = 48;
constexpr uint8_t kCmdWriteTable = 96;

constexpr int kSmallReplyCapacity = 100;
constexpr int kInputReplyCapacity = 255;
constexpr int kStatusTimeoutMs = 50;
constexpr int kCommandTimeoutMs = 100;
constexpr int kBeforeRequestMs = 10;
constexpr int kConnectPaceMs = 100;
// Before a window-side operation: a poll pass under way (at most about 111 ms) ends first.
constexpr int kPassEndMs = 100;
constexpr int kProgressPaceMs = 100;
constexpr int kFailuresBeforeLinkLost = 5;
constexpr uint8_t kFramingCrc = 2;
constexpr uint8_t kFramingEither = 255;

using TBuffer = std::array<uint8_t, kLinkBufferSize>;

}  // namespace

std::string ModeName(int Code) {
  switch (Code) {
    case 128:
      return "Защитный";
    case 129:
      return "Программирование";
    case 130:
      return "Конфигурирование";
    case kModeCalibration:
      return "Калибровка";
    case 132:
      return "Диагностика";
    default:
      return {};
  }
}

QV2_1Dev::QV2_1Dev(TSLIPWork* LinkIn, TWindowSink* WndIn) : Link(LinkIn), Wnd(WndIn) {
  LivePoints.reserve(kMaxTablePoints);
  StartConnect();  // takes the link over
}

QV2_1Dev::~QV2_1Dev() {
  {
    std::lock_guard<std::mutex> lock(JobMutex);
    ConnectingFlag = false;
    ConnectedFlag = false;
  }
  WakeWaits();  // a pass under way ends at its next wait or exchange
  Link->DetachJob();
}

void QV2_1Dev::TakeLinkOver() {
  Link->Pause();
  Link->FramingMode = kFramingCrc;
  Link->Resume();
}

void QV2_1Dev::StartConnect() {
  std::lock_guard<std::mutex> lock(JobMutex);
  if (Connected()) return;
  // Discovery hands the link back over in its either-check mode; replies would keep their CRC
  // bytes and a sum-valid corrupt frame would pass, so the CRC mode is taken again here.
  TakeLinkOver();
  ConnectingFlag = true;
  Link->SetJob([this] { ConnectJob(); });
}

void QV2_1Dev::Stop() {
  Link->Pause();
  Link->FramingMode = kFramingEither;
  Link->Resume();
  {
    std::lock_guard<std::mutex> lock(JobMutex);
    ConnectedFlag = false;
    ConnectingFlag = false;
  }
  {
    // Under the table lock, so that a fetch under way cannot set the flag again afterwards.
    auto lock = LockTable();
    ++TableChanges;
    TableValidFlag = false;
    // The next transmitter on this link may be another one.
    if (Table.ImageSource == TImageSource::Device) Table.ImageSource = TImageSource::None;
  }
  WakeWaits();
  Notify(WM_DISCONNECTED, 0);
}

void QV2_1Dev::Pause() {
  Link->Pause();
}
void QV2_1Dev::Resume() {
  Link->Resume();
}

void QV2_1Dev::Wait(int Ms) {
  std::unique_lock<std::mutex> lock(WaitMutex);
  WaitWake.wait_for(lock, std::chrono::milliseconds(Ms), [this] { return !Active(); });
}

void QV2_1Dev::WakeWaits() {
  { std::lock_guard<std::mutex> lock(WaitMutex); }
  WaitWake.notify_all();
}

void QV2_1Dev::Notify(unsigned Msg, intptr_t WParam) {
  if (Wnd != nullptr) Wnd->SendMessage(Msg, WParam, 0);
}

bool QV2_1Dev::BuildRequest(uint8_t Cmd, const uint8_t* Data, int DataLen, uint8_t* Out,
                            int& Len) const {
  return BuildAddressedPacket(Cmd, Data, DataLen, Out, Len, Address, Header2, Header3);
}

bool QV2_1Dev::Exchange(uint8_t Cmd, const uint8_t* Data, int DataLen, uint8_t* ReplyBuf,
                        int& ReplyLen, int TimeoutMs) {
  if (!Active()) {
    ReplyLen = -1;
    return false;
  }
  Wait(kBeforeRequestMs);
  TBuffer request;
  int len = kLinkBufferCapacity;
  // Stopped during the wait: nothing more goes out on a link that is no longer ours.
  if (!Active() || !BuildRequest(Cmd, Data, DataLen, request.data(), len)) {
    ReplyLen = -1;
    return false;
  }
  return Link->Transact(Cmd, request.data(), len, ReplyBuf, ReplyLen, TimeoutMs);
}

int QV2_1Dev::ReadInputCode() {
  TBuffer reply;
  int len = kInputReplyCapacity;
  if (!Exchange(kCmdInputCode, nullptr, 0, reply.data(), len, kCommandTimeoutMs)) return -1;
  return InputCodeFromReply(reply.data(), len);
}

std::string QV2_1Dev::ReadModeName() {
  TBuffer reply;
  int len = kSmallReplyCapacity;
  if (!Exchange(kCmdMode, nullptr, 0, reply.data(), len, kCommandTimeoutMs)) return {};
  const int mode = ModeFromReply(reply.data(), len);
  return mode < 0 ? std::string() : ModeName(mode);
}

bool QV2_1Dev::Unlock() {
  TBuffer reply;
  int len = kSmallReplyCapacity;
  if (!Exchange(kCmdStatus, nullptr, 0, reply.data(), len, kStatusTimeoutMs)) return false;
  if (!AccessReadyInReply(reply.data(), len)) return false;

  const TChallenge challenge = MakeChallenge();
  len = kSmallReplyCapacity;
  if (!Exchange(kCmdAccess, challenge.data(), 4, reply.data(), len, kCommandTimeoutMs)) {
    return false;
  }
  const uint8_t* answer = AccessAnswerInReply(reply.data(), len);
  if (answer == nullptr) return false;
  const TResponse response = MakeResponse(challenge, answer);
  len = kSmallReplyCapacity;
  if (!Exchange(kCmdAccess, response.data(), 4, reply.data(), len, kCommandTimeoutMs)) {
    return false;
  }
  if (StatusOfReply(reply.data(), len) != 0) return false;

  // The first mode query only has to be answered; the second one decides.
  len = kSmallReplyCapacity;
  if (!Exchange(kCmdMode, nullptr, 0, reply.data(), len, kCommandTimeoutMs)) return false;
  return ReadModeName() == ModeName(kModeCalibration);
}

int QV2_1Dev::SendTableImage(const uint8_t* Image, int Len) {
  if (Image == nullptr || Len < 0) return -1;
  Wait(kPassEndMs);
  TBuffer reply;
  int len = kInputReplyCapacity;
  if (!Exchange(kCmdWriteTable, Image, Len, reply.data(), len, kCommandTimeoutMs)) return -1;
  return StatusOfReply(reply.data(), len);
}

bool QV2_1Dev::TableIsSendable() const {
  return !Table.PointsFromImage || Table.ImageSource == TImageSource::Device ||
         Table.ImageSource == TImageSource::File;
}

bool QV2_1Dev::WriteTable(const TProgressEvent& OnProgress, TFailure* Why) {
  TPauseGuard<TSLIPWork> pause(*Link);
  Report(Why, TFailure::NoReply);
  std::array<uint8_t, kTableImageBytes> image;
  {
    auto lock = LockTable();
    if (!TableIsSendable()) {
      // Writing the device's own table back needs that table: with none read from this
      // transmitter, the image would erase its calibration.
      Wait(kPassEndMs);
      TTablePoint entries[kMaxTablePoints];
      int count = 0;
      if (!ReadDeviceTable(entries, count)) return false;
      RebuildTable(entries, count);
    }
    image = Table.ImageBytes();
  }
  const int status = SendTableImage(image.data(), kTableImageBytes);
  if (status > 0) {
    Report(Why, TFailure::Refused);
    return false;
  }
  if (status < 0) {
    FollowDeviceTable();
    return false;
  }
  Report(Why, TFailure::None);
  // The device has the whole table by now; the steps only pace the operator's bar.
  if (OnProgress) {
    for (int step = 3; step <= 15; step += 3) {
      OnProgress(step);
      Wait(kProgressPaceMs);
    }
  }
  auto lock = LockTable();
  ++TableChanges;
  // A Stop during the write leaves a stopped object without a table, whatever the device took.
  if (!Active()) return true;
  TakeLivePoints(image.data());
  if (Table.ImageBytes() == image) Table.ImageSource = TImageSource::Device;
  TableValidFlag = true;
  return true;
}

bool QV2_1Dev::FetchTable() {
  uint64_t changesBefore = 0;
  {
    auto lock = LockTable();
    changesBefore = TableChanges;
  }
  TTablePoint entries[kMaxTablePoints];
  int count = 0;
  if (!ReadDeviceTable(entries, count)) return false;
  auto lock = LockTable();
  // A table written or loaded meanwhile is newer than the one read; after a Stop the object
  // holds no table at all.
  if (TableChanges != changesBefore || !Active()) return false;
  RebuildTable(entries, count);
  TakeLivePoints(Table.ImageBytes().data());
  TableValidFlag = true;
  return true;
}

bool QV2_1Dev::CorrectZero(const TProgressEvent& OnProgress, TFailure* Why) {
  TPauseGuard<TSLIPWork> pause(*Link);
  Report(Why, TFailure::NoReply);
  Wait(kPassEndMs);
  TTablePoint entries[kMaxTablePoints];
  int count = 0;
  if (!ReadDeviceTable(entries, count)) return false;

  int zero = -1;
  for (int k = 0; k < count && zero < 0; ++k) {
    if (entries[k].OutputCode == 0) zero = k;
  }
  if (zero < 0) {
    Report(Why, TFailure::Refused);
    return false;
  }

  // 16-bit wrapping arithmetic: every point keeps its distance from the 4 mA point.
  const uint32_t shift = uint32_t{entries[zero].InputCode} - static_cast<uint32_t>(ZeroInputCode);
  for (int k = 0; k < count; ++k) {
    if (entries[k].OutputCode != kFillerCode) {
      entries[k].InputCode = static_cast<uint16_t>(entries[k].InputCode - shift);
    }
  }

  auto lock = LockTable();
  const TTable before = Table;
  RebuildTable(entries, count);
  if (WriteTable(OnProgress, Why)) return true;
  // The operation failed: Table goes back to what it was. The live current follows the table
  // the device holds (WriteTable has read it again when the answer was lost).
  Table = before;
  return false;
}

bool QV2_1Dev::ReadTableImage(uint8_t* ReplyBuf, int& Len) {
  if (ReplyBuf == nullptr || Len <= 0 || Len > kLinkBufferCapacity / 2) {
    Len = -1;
    return false;
  }
  int len = 2 * Len;
  const bool ok = Exchange(kCmdReadTable, nullptr, 0, ReplyBuf, len, 200);
  Len = len;
  return ok;
}

bool QV2_1Dev::ReadDeviceTable(TTablePoint* Entries, int& Count, uint8_t* Image) {
  TBuffer reply;
  int len = kTableReadLength;
  return ReadTableImage(reply.data(), len) &&
         TableFromReply(reply.data(), len, Entries, Count, Image);
}

void QV2_1Dev::RebuildTable(const TTablePoint* Entries, int Count) {
  Table.Reset();
  for (int k = 0; k < Count; ++k) Table.AddRawPoint(Entries[k].InputCode, Entries[k].OutputCode);
  Table.MakeTable();  // at most 15 points: cannot throw
  Table.ImageSource = TImageSource::Device;
}

void QV2_1Dev::TakeLivePoints(const uint8_t* Image) {
  LivePoints.clear();
  for (int k = 0; k < kMaxTablePoints; ++k) {
    LivePoints.push_back(TTablePoint{getU16le(Image + 4 * k), getU16le(Image + 4 * k + 2)});
  }
}

void QV2_1Dev::FollowDeviceTable() {
  TTablePoint entries[kMaxTablePoints];
  int count = 0;
  std::array<uint8_t, kTableImageBytes> image{};
  if (!ReadDeviceTable(entries, count, image.data())) return;
  auto lock = LockTable();
  if (!Active()) return;
  ++TableChanges;  // a fetch under way read before this
  TakeLivePoints(image.data());
  TableValidFlag = true;
}

void QV2_1Dev::ConnectJob() {
  // A stopped object's job stays in place until discovery sets its own; clearing it here
  // could remove the job discovery has set meanwhile.
  if (!Connecting()) return;
  Wait(kConnectPaceMs);
  if (!Unlock() || !Connecting()) return;
  Notify(WM_CONNECTED, 0);
  FailCount = 0;
  FetchTable();  // on failure TableValid stays false and the poll reports 0
  std::lock_guard<std::mutex> lock(JobMutex);
  if (Connecting()) {
    Link->SetJob([this] { PollJob(); });
    ConnectedFlag = true;
  }
}

void QV2_1Dev::PollJob() {
  Wait(1);
  if (!Connected()) return;
  const int code = ReadInputCode();
  if (code < 0) {
    ++FailCount;
    if (FailCount > kFailuresBeforeLinkLost) Notify(WM_LINK_LOST, 0);
    return;
  }
  int32_t value = 0;
  {
    // Released before the message: the window's thread may be waiting for this lock.
    auto lock = LockTable();
    if (TableValid()) value = CodeToMicroamps(LivePoints, static_cast<uint16_t>(code));
  }
  Notify(WM_CURRENT_VALUE, value);
  FailCount = 0;
}

}  // namespace qvcal::qv2_1
