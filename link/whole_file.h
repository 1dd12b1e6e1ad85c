// Table files are replaced whole or not at all: the new contents go to a temporary file beside
// the target, which is renamed over the target only once every byte is written. A save that
// fails (a full disk, a pulled USB stick, a folder without write access) leaves the old file as
// it was and no temporary file behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace qvcal {

// File names travel as UTF-8 text on every platform; the char8_t form keeps them so on Windows.
std::filesystem::path PathFromUtf8(const std::string& Name);

enum class TWholeFileResult { Written, CannotCreate, WriteFailed, CannotReplace };

TWholeFileResult WriteFileWhole(const std::filesystem::path& Target, const uint8_t* Data,
                                size_t Size);

}  // namespace qvcal
