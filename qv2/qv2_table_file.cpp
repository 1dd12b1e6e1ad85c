#include "qv2/qv2_table_file.h"

#include <algorithm>

#include "base/pause_guard.h"
#include "qv2/qv2_dev.h"

namespace qvcal::qv2 {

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
  return kTableFile.Write(FileName, image.data()) == TWholeFileResult::Written;
}

bool QV2Dev::LoadTableFile(const std::string& FileName, const TProgressEvent& OnProgress,
                           TFailure* Why) {
  TTableImage image{};
  // Read aside first: a short file leaves the table image as it was, and nothing is sent.
  if (kTableFile.Read(FileName, image) != TTableFileRead::Read) {
    Report(Why, TFailure::File);
    return false;
  }
  Table.Image = image;
  return WriteTable(OnProgress, Why);
}

}  // namespace qvcal::qv2
