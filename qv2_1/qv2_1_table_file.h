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
// Parse, Read, Bytes and Write of these files (base/table_file.h).
inline constexpr TTableFileFormat<kTableImageBytes> kTableFile{kTableFileMagic};
inline constexpr int kTableFileSize = static_cast<int>(decltype(kTableFile)::kFileSize);

using TTableImage = decltype(kTableFile)::TImage;

}  // namespace qvcal::qv2_1
