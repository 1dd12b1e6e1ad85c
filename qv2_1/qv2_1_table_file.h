// The second family's ".trr" file, "QV2.3", 69 bytes:
//   bytes 0..4   the ASCII bytes "QV2.3"
//   bytes 5..68  the 64-byte table image as the device reported it: 15 little-endian
//                (input code, output code) pairs, FFFF FFFF where no point, word 30 FFFF,
//                word 31 the CRC-16 of bytes 0..61
// Loading takes the 15 pairs (words 0..29); MakeTable writes words 30 and 31 anew before the
// table goes to a device. Bytes after the image are ignored. The device object, the window and
// qvctl all read and write these files here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/table_file.h"
#include "qv2_1/qv2_1_table.h"

namespace qvcal::qv2_1 {

inline constexpr char kTableFileMagic[] = "QV2.3";
inline constexpr int kTableFileMagicSize = 5;
inline constexpr int kTableFileSize = kTableFileMagicSize + kTableImageBytes;  // 69

using TTableImage = std::array<uint8_t, kTableImageBytes>;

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

}  // namespace qvcal::qv2_1
