// The first family's ".trr" file, "QV2.x", 8197 bytes:
//   bytes 0..4      the ASCII bytes "QV2.x" (no terminator, no length)
//   bytes 5..8196   the 8192-byte table image exactly as command 9 returns it: 4096
//                   little-endian entries, the last one the 16-bit sum of the others
// Bytes after the image are ignored. The device object, the window and qvctl all read and
// write these files here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/table_file.h"
#include "qv2/qv2_table.h"

namespace qvcal::qv2 {

inline constexpr char kTableFileMagic[] = "QV2.x";
inline constexpr int kTableFileMagicSize = 5;
inline constexpr int kTableFileSize = kTableFileMagicSize + kTableImageSize;  // 8197

using TTableImage = std::array<uint8_t, kTableImageSize>;

// A file's first Size bytes (all of it, or at least kTableFileSize): Image is set only when
// the result is Read.
TTableFileRead ParseTableFile(const uint8_t* Bytes, size_t Size, TTableImage& Image);
// The same from the file FileName (UTF-8); FileSize (may be null) gets the whole file's size.
TTableFileRead ReadTableFile(const std::string& FileName, TTableImage& Image,
                             uint64_t* FileSize = nullptr);

// The whole file for an image.
std::vector<uint8_t> TableFileBytes(const uint8_t* Image);
// Writes the file for an image whole or not at all: to a name, or through a replacement whose
// temporary file the caller has already created.
TWholeFileResult WriteTableFile(const std::string& FileName, const uint8_t* Image);
TWholeFileResult WriteTableFile(TWholeFile& File, const uint8_t* Image);

}  // namespace qvcal::qv2
