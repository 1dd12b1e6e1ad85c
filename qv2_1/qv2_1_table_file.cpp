// Second-family ".trr" files, 69 bytes:
//   bytes 0..4   "QV2.3"
//   bytes 5..68  the 64-byte table image as the device reported it (words little-endian)
// Loading takes the 15 point pairs (words 0..29); MakeTable writes words 30 and 31 anew
// before the table goes to a device.
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "qv2_1/qv2_1_dev.h"
#include "qv2_1/qv2_1_link_pause.h"

namespace qvcal::qv2_1 {

namespace {

constexpr int kMagicLength = 5;
constexpr int kBeforeReadMs = 100;

namespace fs = std::filesystem;

// File names arrive as UTF-8 from every caller; the platform's narrow encoding may differ.
fs::path PathFromUtf8(const std::string& Name) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(Name.data()), Name.size()));
}

// A name beside Target that nothing uses yet, for the file under construction.
fs::path TemporaryBeside(const fs::path& Target) {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  fs::path candidate;
  for (int attempt = 0; attempt < 100; ++attempt) {
    candidate = Target;
    candidate += ".tmp" + std::to_string(stamp % 1000000) + "-" + std::to_string(counter++);
    std::error_code ec;
    // An unreadable folder ends the search: creating the file there fails as well.
    if (!fs::exists(candidate, ec) || ec) break;
  }
  return candidate;
}

// The whole file appears under Target or nothing changes: a failed write never leaves a
// shortened table where a good one was.
bool WriteFileWhole(const fs::path& Target, const uint8_t* Data, size_t Size) {
  const fs::path temporary = TemporaryBeside(Target);
  bool written = false;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
    out.close();
    written = static_cast<bool>(out);
  }
  std::error_code ec;
  if (written) fs::rename(temporary, Target, ec);
  if (!written || ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
  }
  return true;
}

}  // namespace

bool QV2_1Dev::SaveTableFile(const std::string& FileName) {
  std::array<uint8_t, kTableFileSize> file{};
  {
    TLinkPause pause(*Link);
    Wait(kBeforeReadMs);
    std::array<uint8_t, kLinkBufferSize> reply;
    int len = kTableReadLength;
    if (!ReadTableImage(reply.data(), len) || len < kTableFileSize) return false;
    std::memcpy(file.data(), kTableFileMagic, kMagicLength);
    std::memcpy(file.data() + kMagicLength, reply.data() + 5, kTableImageBytes);
  }
  return WriteFileWhole(PathFromUtf8(FileName), file.data(), file.size());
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
