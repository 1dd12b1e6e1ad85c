/*
 * Provides the helpers around whole-file replacement: UTF-8 path conversion, symbolic-link
 * following, the replaceability check, the temporary-name parser and a bounded read of a file's
 * start. WriteFileWhole runs a TWholeFile's Begin and then its Commit. The filesystem calls use
 * error-code overloads and report problems as return values.
 */
#include "base/whole_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

namespace qvcal {

namespace fs = std::filesystem;

fs::path FollowLinks(fs::path Path) {
  // Following stops after 40 links, which ends a loop. A relative link is resolved against the
  // link's own folder: /a/cfg pointing to ../b/cfg gives /a/../b/cfg.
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

bool ReplaceableTarget(const fs::path& Target) {
  std::error_code ec;
  const fs::file_status st = fs::status(Target, ec);
  // A status that cannot be read counts as not existing, so the save is allowed.
  return !fs::exists(st) || fs::is_regular_file(st);
}

bool ParseTemporaryName(const std::string& FileName, uint64_t& Pid) {
  // "." NAME "." PID "-" N "-" N ".tmp", NAME not empty.
  static constexpr char kEnd[] = ".tmp";
  const size_t endLen = sizeof(kEnd) - 1;
  // The shortest form is ".a.1-0-0.tmp", 12 characters: two dots, a one-character name, one pid
  // digit, "-0-0" and ".tmp".
  if (FileName.size() < 1 + 1 + 1 + 5 + endLen || FileName[0] != '.') return false;
  if (FileName.compare(FileName.size() - endLen, endLen, kEnd) != 0) return false;
  const std::string stem = FileName.substr(0, FileName.size() - endLen);
  const auto digits = [](const std::string& Text) {
    return !Text.empty() && Text.size() <= 20 &&
           std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; });
  };
  const size_t dash2 = stem.rfind('-');
  if (dash2 == std::string::npos || !digits(stem.substr(dash2 + 1))) return false;
  const size_t dash1 = stem.rfind('-', dash2 - 1);
  if (dash1 == std::string::npos || dash1 == 0 ||
      !digits(stem.substr(dash1 + 1, dash2 - dash1 - 1))) {
    return false;
  }
  const size_t dot = stem.rfind('.', dash1 - 1);
  if (dot == std::string::npos || dot < 2) return false;  // NAME sits between the two dots
  const std::string pid = stem.substr(dot + 1, dash1 - dot - 1);
  // Ten digits at most keep stoull in range, and a pid of 0 is refused below.
  if (!digits(pid) || pid.size() > 10) return false;
  Pid = std::stoull(pid);
  return Pid != 0;
}

bool ReadFileStart(const fs::path& File, size_t MaxBytes, std::vector<uint8_t>& Bytes,
                   uint64_t* TotalSize) {
  std::error_code ec;
  if (!fs::is_regular_file(File, ec)) return false;
  std::ifstream in(File, std::ios::binary);
  if (!in) return false;
  Bytes.resize(MaxBytes);
  in.read(reinterpret_cast<char*>(Bytes.data()), static_cast<std::streamsize>(MaxBytes));
  if (in.bad()) return false;
  // A short file sets failbit, not badbit, so reaching its end is no error, and gcount is what was
  // actually read.
  Bytes.resize(static_cast<size_t>(in.gcount()));
  if (TotalSize != nullptr) {
    *TotalSize = Bytes.size();
    std::error_code sizeError;
    // Only a read that filled MaxBytes asks for the size, because a shorter read is already the
    // whole file. If file_size fails, the total stays at the bytes read.
    if (Bytes.size() == MaxBytes) {
      const auto size = fs::file_size(File, sizeError);
      if (!sizeError) *TotalSize = size;
    }
  }
  return true;
}

}  // namespace qvcal
