/*
 * Reads and writes table files, which are a five-byte magic followed by a fixed-size image, plus
 * helpers for following symbolic links, turning UTF-8 names into paths and reading a file's first
 * bytes. Writes go through TWholeFile: Begin creates the temporary file, then Commit writes and
 * renames it. A failed Begin is reported as CannotCreate. Reads go ReadTableFile, then
 * ReadFileStart, then ParseTableFile.
 */
#include "link/whole_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>

namespace qvcal {

namespace fs = std::filesystem;

fs::path FollowLinks(fs::path Path) {
  // At most 40 links are followed, so a loop ends. A relative target is taken against the link's
  // own folder: /a/b pointing to c gives /a/c.
  for (int depth = 0; depth < 40; ++depth) {
    std::error_code ec;
    // symlink_status does not follow the link, so a dangling last link is still read and followed.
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
  // A short file stops at end of file without setting bad(), so it still succeeds with fewer
  // bytes.
  Bytes.resize(static_cast<size_t>(in.gcount()));
  if (TotalSize != nullptr) {
    *TotalSize = Bytes.size();
    std::error_code ec;
    // Only a full buffer can mean a longer file. If file_size fails, the size stays at MaxBytes.
    if (Bytes.size() == MaxBytes) {
      const auto size = fs::file_size(File, ec);
      if (!ec) *TotalSize = size;
    }
  }
  return true;
}

TTableFileRead ParseTableFile(const TTableFileKind& Kind, const uint8_t* Bytes, size_t Size,
                              uint8_t* Image) {
  const size_t whole = kTableFileMagicBytes + Kind.ImageSize;
  if (Size < kTableFileMagicBytes) return TTableFileRead::Short;
  // The magic is checked before the length, so a file with a foreign head is WrongKind even when
  // it is also short.
  if (std::memcmp(Bytes, Kind.Magic, kTableFileMagicBytes) != 0) return TTableFileRead::WrongKind;
  if (Size < whole) return TTableFileRead::Short;
  std::copy(Bytes + kTableFileMagicBytes, Bytes + whole, Image);
  return TTableFileRead::Read;
}

TTableFileRead ReadTableFile(const TTableFileKind& Kind, const std::string& FileName,
                             uint8_t* Image, uint64_t* FileSize) {
  std::vector<uint8_t> bytes;
  try {
    // The read is capped at magic plus image, so trailing bytes are never loaded.
    if (!ReadFileStart(PathFromUtf8(FileName), kTableFileMagicBytes + Kind.ImageSize, bytes,
                       FileSize)) {
      return TTableFileRead::CannotOpen;
    }
  } catch (const std::exception&) {
    return TTableFileRead::CannotOpen;  // a name that is no path, or memory
  }
  return ParseTableFile(Kind, bytes.data(), bytes.size(), Image);
}

std::vector<uint8_t> TableFileBytes(const TTableFileKind& Kind, const uint8_t* Image) {
  std::vector<uint8_t> file(kTableFileMagicBytes + Kind.ImageSize);
  std::memcpy(file.data(), Kind.Magic, kTableFileMagicBytes);
  std::memcpy(file.data() + kTableFileMagicBytes, Image, Kind.ImageSize);
  return file;
}

TWholeFileResult WriteTableFile(const TTableFileKind& Kind, TWholeFile& File,
                                const uint8_t* Image) {
  const std::vector<uint8_t> bytes = TableFileBytes(Kind, Image);
  if (!File.Begin()) return TWholeFileResult::CannotCreate;
  return File.Commit(bytes.data(), bytes.size());
}

TWholeFileResult WriteTableFile(const TTableFileKind& Kind, const std::string& FileName,
                                const uint8_t* Image) {
  try {
    // Path conversion may throw, and this is reported as CannotCreate.
    TWholeFile file(PathFromUtf8(FileName));
    return WriteTableFile(Kind, file, Image);
  } catch (const std::exception&) {
    return TWholeFileResult::CannotCreate;
  }
}

}  // namespace qvcal
