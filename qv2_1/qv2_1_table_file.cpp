// Second-family ".trr" files, 69 bytes:
//   bytes 0..4   "QV2.3"
//   bytes 5..68  the 64-byte table image as the device reported it (words little-endian)
// Loading takes the 15 point pairs (words 0..29); MakeTable writes words 30 and 31 anew
// before the table goes to a device.
#include <array>
#include <cstring>
#include <fstream>
#include <string>

#include "link/pause_guard.h"
#include "link/whole_file.h"
#include "qv2_1/qv2_1_dev.h"

namespace qvcal::qv2_1 {

namespace {

constexpr int kMagicLength = 5;
constexpr int kBeforeReadMs = 100;

}  // namespace

bool QV2_1Dev::SaveTableFile(const std::string& FileName) {
  std::array<uint8_t, kTableFileSize> file{};
  {
    TPauseGuard<TSLIPWork> pause(*Link);
    Wait(kBeforeReadMs);
    std::array<uint8_t, kLinkBufferSize> reply;
    int len = kTableReadLength;
    if (!ReadTableImage(reply.data(), len) || len < kTableFileSize) return false;
    std::memcpy(file.data(), kTableFileMagic, kMagicLength);
    std::memcpy(file.data() + kMagicLength, reply.data() + 5, kTableImageBytes);
  }
  return WriteFileWhole(PathFromUtf8(FileName), file.data(), file.size()) ==
         TWholeFileResult::Written;
}

bool QV2_1Dev::LoadTableFile(const std::string& FileName) {
  std::ifstream in(PathFromUtf8(FileName), std::ios::binary);
  if (!in) return false;
  char magic[kMagicLength];
  in.read(magic, kMagicLength);
  if (in.gcount() < kMagicLength) return false;
  if (std::memcmp(magic, kTableFileMagic, kMagicLength) != 0) {
    if (Wnd != nullptr) Wnd->ShowErrorBox(kWrongFileKindText);
    return false;
  }
  std::array<uint8_t, kTableImageBytes> image;
  in.read(reinterpret_cast<char*>(image.data()), kTableImageBytes);
  if (in.gcount() < kTableImageBytes) return false;

  auto lock = LockTable();
  for (int k = 0; k < 2 * kMaxTablePoints; ++k) Table.Image[k] = getU16le(image.data() + 2 * k);
  return true;
}

}  // namespace qvcal::qv2_1
