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
// Parse, Read, Bytes and Write of these files (base/table_file.h).
inline constexpr TTableFileFormat<kTableImageSize> kTableFile{kTableFileMagic};
inline constexpr int kTableFileSize = static_cast<int>(decltype(kTableFile)::kFileSize);

using TTableImage = decltype(kTableFile)::TImage;

}  // namespace qvcal::qv2
