// The ".trr" container of both families' table files: a five-byte magic naming the kind, then
// the table image. Each family's unit names its kind and reads and writes it through these; the
// file is replaced whole or not at all (base/whole_file.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/whole_file.h"

namespace qvcal {

// How a table file was read: Read, or why not. Short: fewer bytes than the kind holds (a file
// too short even for its five-byte head is Short as well).
enum class TTableFileRead { Read, CannotOpen, WrongKind, Short };

// A kind of table file: its five-byte magic, then a table image of ImageSize bytes; bytes after
// the image are ignored. Each family's unit names its kind and reads and writes it through these.
struct TTableFileKind {
  const char* Magic;  // five ASCII bytes, stored without terminator
  size_t ImageSize;
};
inline constexpr size_t kTableFileMagicBytes = 5;

// A file's first Size bytes (all of it, or at least the kind's size): Image (ImageSize bytes)
// is set only when the result is Read.
TTableFileRead ParseTableFile(const TTableFileKind& Kind, const uint8_t* Bytes, size_t Size,
                              uint8_t* Image);
// The same from the file FileName (UTF-8); FileSize (may be null) gets the whole file's size.
TTableFileRead ReadTableFile(const TTableFileKind& Kind, const std::string& FileName,
                             uint8_t* Image, uint64_t* FileSize);
// The whole file for an image.
std::vector<uint8_t> TableFileBytes(const TTableFileKind& Kind, const uint8_t* Image);
// Writes the file for an image whole or not at all: to a name, or through a replacement whose
// temporary file the caller has already created.
TWholeFileResult WriteTableFile(const TTableFileKind& Kind, TWholeFile& File, const uint8_t* Image);
TWholeFileResult WriteTableFile(const TTableFileKind& Kind, const std::string& FileName,
                                const uint8_t* Image);

// A kind of table file with its image type: what each family's unit declares once, as
// `inline constexpr TTableFileFormat<IMAGE_SIZE> kTableFile{MAGIC}`.
template <size_t ImageBytes>
struct TTableFileFormat {
  using TImage = std::array<uint8_t, ImageBytes>;
  static constexpr size_t kFileSize = kTableFileMagicBytes + ImageBytes;

  const char* Magic;

  TTableFileKind Kind() const { return {Magic, ImageBytes}; }
  TTableFileRead Parse(const uint8_t* Bytes, size_t Size, TImage& Image) const {
    return ParseTableFile(Kind(), Bytes, Size, Image.data());
  }
  TTableFileRead Read(const std::string& FileName, TImage& Image,
                      uint64_t* FileSize = nullptr) const {
    return ReadTableFile(Kind(), FileName, Image.data(), FileSize);
  }
  std::vector<uint8_t> Bytes(const uint8_t* Image) const { return TableFileBytes(Kind(), Image); }
  TWholeFileResult Write(const std::string& FileName, const uint8_t* Image) const {
    return WriteTableFile(Kind(), FileName, Image);
  }
  TWholeFileResult Write(TWholeFile& File, const uint8_t* Image) const {
    return WriteTableFile(Kind(), File, Image);
  }
};

}  // namespace qvcal
