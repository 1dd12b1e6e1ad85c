#include "base/whole_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

namespace qvcal {

namespace fs = std::filesystem;

fs::path FollowLinks(fs::path Path) {
  for (int depth = 0; depth < 40; ++depth) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(Path, ec)) || ec) break;
    const fs::path next = fs::read_symlink(Path, ec);
    if (ec) break;
    Path = next.is_absolute() ? next : Path.parent_path() / next;
  }
  return Path;
}

fs::path PathFromUtf8(const std::string& Name) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(Name.data()), Name.size()));
}

TWholeFileResult WriteFileWhole(const fs::path& Target, const uint8_t* Data, size_t Size) {
  TWholeFile file(Target);
  if (!file.Begin()) return TWholeFileResult::CannotCreate;
  return file.Commit(Data, Size);
}

bool ReadFileStart(const fs::path& File, size_t MaxBytes, std::vector<uint8_t>& Bytes,
                   uint64_t* TotalSize) {
  std::ifstream in(File, std::ios::binary);
  if (!in) return false;
  Bytes.resize(MaxBytes);
  in.read(reinterpret_cast<char*>(Bytes.data()), static_cast<std::streamsize>(MaxBytes));
  if (in.bad()) return false;
  Bytes.resize(static_cast<size_t>(in.gcount()));
  if (TotalSize != nullptr) {
    *TotalSize = Bytes.size();
    std::error_code ec;
    if (Bytes.size() == MaxBytes) {
      const auto size = fs::file_size(File, ec);
      if (!ec) *TotalSize = size;
    }
  }
  return true;
}

}  // namespace qvcal
