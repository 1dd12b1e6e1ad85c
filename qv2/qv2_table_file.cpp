// The first family's ".trr" file, "QV2.x": the 5 ASCII bytes "QV2.x" (no terminator), then the
// 8192-byte table image exactly as command 9 returns it (4096 little-endian entries, the last
// one the 16-bit sum of the others); 8197 bytes in all. Bytes after the image are ignored.
#include <fstream>
#include <vector>

#include "link/pause_guard.h"
#include "link/whole_file.h"
#include "qv2/qv2_dev.h"

namespace qvcal::qv2 {

namespace {

// Head and image as one file; it replaces a file of that name only when whole.
bool WriteWhole(const std::string& FileName, const uint8_t* Image) {
  std::vector<uint8_t> file(kTableFileMagic, kTableFileMagic + kTableFileMagicSize);
  file.insert(file.end(), Image, Image + kTableImageSize);
  return WriteFileWhole(PathFromUtf8(FileName), file.data(), file.size()) ==
         TWholeFileResult::Written;
}

}  // namespace

bool QV2Dev::SaveTableFile(const std::string& FileName) {
  TPauseGuard<QV2Dev> pause(*this);
  try {
    std::vector<uint8_t> reply(kTableReplyCapacity);
    int len = kTableReplyCapacity;
    if (!Exchange(kCmdReadTable, nullptr, 0, reply.data(), len, kTableTimeoutMs)) return false;
    if (len != kTableReplyLength) return false;
    return WriteWhole(FileName, &reply[2]);
  } catch (const std::exception&) {
    // Path conversion or memory: the file is left as it was.
    return false;
  }
}

bool QV2Dev::LoadTableFile(const std::string& FileName, const TProgressEvent& OnProgress) {
  std::array<uint8_t, kTableImageSize> image{};
  try {
    std::ifstream in(PathFromUtf8(FileName), std::ios::binary);
    if (!in) return false;
    char head[kTableFileMagicSize] = {};
    in.read(head, kTableFileMagicSize);
    if (in.gcount() != kTableFileMagicSize ||
        std::string(head, kTableFileMagicSize) != std::string(kTableFileMagic)) {
      return false;
    }
    // Read aside first: a short file leaves the table image as it was.
    in.read(reinterpret_cast<char*>(image.data()), kTableImageSize);
    if (in.gcount() != kTableImageSize) return false;
  } catch (const std::exception&) {
    return false;
  }
  Table.Image = image;
  return WriteTable(OnProgress);
}

}  // namespace qvcal::qv2
