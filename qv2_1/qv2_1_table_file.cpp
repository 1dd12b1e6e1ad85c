#include "qv2_1/qv2_1_table_file.h"

#include <algorithm>

#include "base/pause_guard.h"
#include "qv2_1/qv2_1_dev.h"

namespace qvcal::qv2_1 {

namespace {

constexpr int kBeforeReadMs = 100;
constexpr int kReplyImageOffset = 5;  // after the header and the status byte

}  // namespace

bool QV2_1Dev::ReadDeviceImage(TTableImage& Image) {
  TPauseGuard<TSLIPWork> pause(*Link);
  Wait(kBeforeReadMs);
  std::array<uint8_t, kLinkBufferSize> reply;
  int len = kTableReadLength;
  if (!ReadTableImage(reply.data(), len) || len < kTableReplyMinLength) return false;
  std::copy(reply.begin() + kReplyImageOffset, reply.begin() + kReplyImageOffset + kTableImageBytes,
            Image.begin());
  return true;
}

bool QV2_1Dev::SaveTableFile(const std::string& FileName) {
  TTableImage image{};
  // A failed read creates or changes no file.
  if (!ReadDeviceImage(image)) return false;
  return kTableFile.Write(FileName, image.data()) == TWholeFileResult::Written;
}

bool QV2_1Dev::LoadTableFile(const std::string& FileName) {
  TTableImage image{};
  switch (kTableFile.Read(FileName, image)) {
    case TTableFileRead::Read:
      break;
    case TTableFileRead::WrongKind:
      if (Wnd != nullptr) Wnd->ShowErrorBox(kWrongFileKindText);
      return false;
    default:
      return false;  // silent, Image unchanged
  }
  auto lock = LockTable();
  for (int k = 0; k < 2 * kMaxTablePoints; ++k) Table.Image[k] = getU16le(image.data() + 2 * k);
  Table.ImageSource = TImageSource::File;
  ++TableChanges;  // a fetch under way must not replace it
  return true;
}

}  // namespace qvcal::qv2_1
