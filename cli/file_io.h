// Files of qvctl: reading with messages that name the file, and writing whole (the temporary
// file beside the target first, so that a target that cannot be written fails before anything
// else is done).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/whole_file.h"

namespace qvcal::cli {

// The first MaxBytes bytes of the file; TotalSize gets its whole size. Throws
// TCliError(kExitUsage) "FILE: no such file" and the like.
std::vector<uint8_t> ReadFileHead(const std::string& Path, size_t MaxBytes, uint64_t* TotalSize);

// Begins replacing Path: its temporary file is created beside it now. Throws
// TCliError(kExitUsage) naming Path when the folder takes no file there.
std::unique_ptr<TWholeFile> BeginWrite(const std::string& Path);
// Throws TCliError(kExitUsage) naming Path unless Result is Written.
void CheckWritten(const std::string& Path, TWholeFileResult Result);

}  // namespace qvcal::cli
