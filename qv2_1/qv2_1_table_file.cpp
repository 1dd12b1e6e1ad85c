#include "qv2_1/qv2_1_table_file.h"

#include <algorithm>
#include <cstring>

#include "link/pause_guard.h"
#include "qv2_1/qv2_1_dev.h"

namespace qvcal::qv2_1 {

namespace {

constexpr int kBeforeReadMs = 100;
constexpr int kReplyImageOffset = 5;  // after the header and the status byte

}  // namespace

TTableFileRead ParseTableFile(const uint8_t* Bytes, size_t Size, TTableImage& Image) {
  if (Size < static_cast<size_t>(kTableFileMagicSize)) return TTableFileRead::Short;
  if (std::memcmp(Bytes, kTableFileMagic, kTableFileMagicSize) != 0) {
    return TTableFileRead::WrongKind;
  }
  if (Size < static_cast<size_t>(kTableFileSize)) return TTableFileRead::Short;
  std::copy(Bytes + kTableFileMagicSize, Bytes + kTableFileSize, Image.begin());
  return TTableFileRead::Read;
}

TTableFileRead ReadTableFile(const std::string& FileName, TTableImage& Image, uint64_t* FileSize) {
  std::vector<uint8_t> bytes;
  try {
    if (!ReadFileStart(PathFromUtf8(FileName), kTableFileSize, bytes, FileSize)) {
      return TTableFileRead::CannotOpen;
    }
  } catch (const std::exception&) {
    return TTableFileRead::CannotOpen;  // a name that is no path, or memory
  }
  return ParseTableFile(bytes.data(), bytes.size(), Image);
}

std::vector<uint8_t> TableFileBytes(const uint8_t* Image) {
  std::vector<uint8_t> file(kTableFileSize);
  std::memcpy(file.data(), kTableFileMagic, kTableFileMagicSize);
  std::memcpy(file.data() + kTableFileMagicSize, Image, kTableImageBytes);
  return file;
}

TWholeFileResult WriteTableFile(TWholeFile& File, const uint8_t* Image) {
  const std::vector<uint8_t> bytes = TableFileBytes(Image);
  if (!File.Begin()) return TWholeFileResult::CannotCreate;
  return File.Commit(bytes.data(), bytes.size());
}

TWholeFileResult WriteTableFile(const std::string& FileName, const uint8_t* Image) {
  try {
    TWholeFile file(PathFromUtf8(FileName));
    return WriteTableFile(file, Image);
  } catch (const std::exception&) {
    return TWholeFileResult::CannotCreate;
  }
}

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
  return WriteTableFile(FileName, image.data()) == TWholeFileResult::Written;
}

bool QV2_1Dev::LoadTableFile(const std::string& FileName) {
  TTableImage image{};
  switch (ReadTableFile(FileName, image)) {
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
