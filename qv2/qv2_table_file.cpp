// The first family's ".trr" file, "QV2.x": the 5 ASCII bytes "QV2.x" (no terminator), then the
// 8192-byte table image exactly as command 9 returns it (4096 little-endian entries, the last
// one the 16-bit sum of the others); 8197 bytes in all. Bytes after the image are ignored.
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#include "qv2/qv2_dev.h"
#include "qv2/qv2_pause_guard.h"

namespace qvcal::qv2 {

namespace fs = std::filesystem;

namespace {

// File names reach us as UTF-8 text on every platform.
fs::path ToPath(const std::string& FileName) {
  return fs::path(std::u8string(FileName.begin(), FileName.end()));
}

// A name beside Target that nothing uses yet, for writing the file before it takes its place.
fs::path TemporaryBeside(const fs::path& Target) {
  std::random_device random;
  for (int tries = 0; tries < 16; ++tries) {
    fs::path candidate = Target;
    candidate += ".tmp" + std::to_string(random() % 1000000u);
    std::error_code ec;
    if (!fs::exists(candidate, ec) && !ec) return candidate;
  }
  return {};
}

// Writes head and image to a temporary file, then renames it over Target: a file of that name
// is either the old one or the whole new one, never a part.
bool WriteWhole(const fs::path& Target, const uint8_t* Image) {
  const fs::path temp = TemporaryBeside(Target);
  if (temp.empty()) return false;
  bool written = false;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (out) {
      out.write(kTableFileMagic, kTableFileMagicSize);
      if (out) out.write(reinterpret_cast<const char*>(Image), kTableImageSize);
      out.flush();
      written = static_cast<bool>(out);
      out.close();
      written = written && !out.fail();
    }
  }
  std::error_code ec;
  if (written) {
    fs::rename(temp, Target, ec);
    if (!ec) return true;
  }
  fs::remove(temp, ec);
  return false;
}

}  // namespace

bool QV2Dev::SaveTableFile(const std::string& FileName) {
  TPauseGuard<QV2Dev> pause(*this);
  try {
    std::vector<uint8_t> reply(kTableReplyCapacity);
    int len = kTableReplyCapacity;
    if (!Exchange(kCmdReadTable, nullptr, 0, reply.data(), len, kTableTimeoutMs)) return false;
    if (len != kTableReplyLength) return false;
    return WriteWhole(ToPath(FileName), &reply[2]);
  } catch (const std::exception&) {
    // Path conversion or memory: the file is left as it was.
    return false;
  }
}

bool QV2Dev::LoadTableFile(const std::string& FileName, const TProgressEvent& OnProgress) {
  std::array<uint8_t, kTableImageSize> image{};
  try {
    std::ifstream in(ToPath(FileName), std::ios::binary);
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
