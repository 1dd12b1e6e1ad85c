#include "qv2/qv2_table_file.h"

#include <algorithm>
#include <cstring>

#include "link/pause_guard.h"
#include "qv2/qv2_dev.h"

namespace qvcal::qv2 {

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
  std::memcpy(file.data() + kTableFileMagicSize, Image, kTableImageSize);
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

bool QV2Dev::ReadTable(TTableImage& Image) {
  TPauseGuard<QV2Dev> pause(*this);
  std::vector<uint8_t> reply(kTableReplyCapacity);
  int len = kTableReplyCapacity;
  if (!Exchange(kCmdReadTable, nullptr, 0, reply.data(), len, kTableTimeoutMs)) return false;
  if (len != kTableReplyLength) return false;
  std::copy(reply.begin() + 2, reply.begin() + 2 + kTableImageSize, Image.begin());
  return true;
}

bool QV2Dev::SaveTableFile(const std::string& FileName) {
  TTableImage image{};
  // A failed read creates or changes no file.
  if (!ReadTable(image)) return false;
  return WriteTableFile(FileName, image.data()) == TWholeFileResult::Written;
}

bool QV2Dev::LoadTableFile(const std::string& FileName, const TProgressEvent& OnProgress,
                           TFailure* Why) {
  TTableImage image{};
  // Read aside first: a short file leaves the table image as it was, and nothing is sent.
  if (ReadTableFile(FileName, image) != TTableFileRead::Read) {
    Report(Why, TFailure::File);
    return false;
  }
  Table.Image = image;
  return WriteTable(OnProgress, Why);
}

}  // namespace qvcal::qv2
