#include "link/whole_file.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <system_error>

namespace qvcal {

namespace fs = std::filesystem;

namespace {

// A name beside Target that nothing uses yet. Beside, so that the rename stays on one volume.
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

}  // namespace

fs::path PathFromUtf8(const std::string& Name) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(Name.data()), Name.size()));
}

TWholeFileResult WriteFileWhole(const fs::path& Target, const uint8_t* Data, size_t Size) {
  const fs::path temporary = TemporaryBeside(Target);
  bool written = false;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return TWholeFileResult::CannotCreate;
    out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
    out.close();
    written = static_cast<bool>(out);
  }
  std::error_code ec;
  if (written) fs::rename(temporary, Target, ec);
  if (written && !ec) return TWholeFileResult::Written;
  std::error_code ignored;
  fs::remove(temporary, ignored);
  return written ? TWholeFileResult::CannotReplace : TWholeFileResult::WriteFailed;
}

}  // namespace qvcal
