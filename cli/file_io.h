// Files of qvctl: reading with messages that name the file, and writing atomically.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvcal::cli {

// The first MaxBytes bytes of the file; TotalSize gets its whole size. Throws
// TCliError(kExitUsage) "FILE: no such file" and the like.
std::vector<uint8_t> ReadFileHead(const std::string& Path, size_t MaxBytes, uint64_t* TotalSize);

// Writes Data to a temporary file beside Path and renames it over Path, so that Path holds
// either its old contents or all of Data. Throws TCliError(kExitUsage) naming Path.
void WriteFileAtomic(const std::string& Path, const std::vector<uint8_t>& Data);

// Checks that Path can be written: its folder exists and Path is no folder. Throws like
// WriteFileAtomic, before anything else is done.
void CheckWritable(const std::string& Path);

}  // namespace qvcal::cli
