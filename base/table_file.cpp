/*
 * Reads and writes table files, each a five-byte magic followed by a fixed-size image. Reading
 * loads at most magic plus image bytes and lets ParseTableFile check the magic and copy the image.
 * Writing builds the same bytes with TableFileBytes and commits them through a whole-file
 * replacement. An exception from path conversion or from allocation becomes CannotOpen or
 * CannotCreate.
 */
#include "base/table_file.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace qvcal {

TTableFileRead ParseTableFile(const TTableFileKind& Kind, const uint8_t* Bytes, size_t Size,
                              uint8_t* Image) {
  const size_t whole = kTableFileMagicBytes + Kind.ImageSize;
  // The magic is compared before the full length is checked. A file with another magic is
  // therefore WrongKind even when it is short, and only fewer than five bytes is Short before the
  // kind is known.
  if (Size < kTableFileMagicBytes) return TTableFileRead::Short;
  if (std::memcmp(Bytes, Kind.Magic, kTableFileMagicBytes) != 0) return TTableFileRead::WrongKind;
  if (Size < whole) return TTableFileRead::Short;
  // Bytes after the image are ignored, and Image stays untouched on every result except Read.
  std::copy(Bytes + kTableFileMagicBytes, Bytes + whole, Image);
  return TTableFileRead::Read;
}

TTableFileRead ReadTableFile(const TTableFileKind& Kind, const std::string& FileName,
                             uint8_t* Image, uint64_t* FileSize) {
  std::vector<uint8_t> bytes;
  try {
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
    TWholeFile file(PathFromUtf8(FileName));
    return WriteTableFile(Kind, file, Image);
  } catch (const std::exception&) {
    return TWholeFileResult::CannotCreate;
  }
}

}  // namespace qvcal
