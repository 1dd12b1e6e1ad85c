#include "cli/file_io.h"

#include <filesystem>
#include <fstream>

#include "cli/cli_error.h"
#include "link/whole_file.h"

namespace qvcal::cli {

namespace fs = std::filesystem;

namespace {

// File names arrive as UTF-8 (the command line, the tests); the char8_t form keeps them so on
// every platform.
fs::path PathOf(const std::string& Name) {
  return PathFromUtf8(Name);
}

[[noreturn]] void FileError(const std::string& Path, const std::string& What) {
  throw TCliError(kExitUsage, Path + ": " + What);
}

}  // namespace

std::vector<uint8_t> ReadFileHead(const std::string& Path, size_t MaxBytes, uint64_t* TotalSize) {
  std::error_code ec;
  const fs::path p = PathOf(Path);
  const fs::file_status st = fs::status(p, ec);
  if (!fs::exists(st)) FileError(Path, "no such file");
  if (fs::is_directory(st)) FileError(Path, "is a folder, not a file");
  std::ifstream in(p, std::ios::binary);
  if (!in) FileError(Path, "cannot be opened for reading");
  std::vector<uint8_t> data(MaxBytes);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(MaxBytes));
  if (in.bad()) FileError(Path, "read error");
  data.resize(static_cast<size_t>(in.gcount()));
  uint64_t total = data.size();
  if (data.size() == MaxBytes) {
    const auto size = fs::file_size(p, ec);
    if (!ec) total = size;
  }
  if (TotalSize) *TotalSize = total;
  return data;
}

void CheckWritable(const std::string& Path) {
  std::error_code ec;
  const fs::path p = PathOf(Path);
  if (fs::is_directory(p, ec)) FileError(Path, "is a folder, not a file");
  fs::path folder = p.parent_path();
  if (folder.empty()) folder = ".";
  if (!fs::is_directory(folder, ec)) FileError(Path, "its folder does not exist");
}

void WriteFileAtomic(const std::string& Path, const std::vector<uint8_t>& Data) {
  CheckWritable(Path);
  switch (WriteFileWhole(PathOf(Path), Data.data(), Data.size())) {
    case TWholeFileResult::Written:
      return;
    case TWholeFileResult::CannotCreate:
      FileError(Path, "cannot be created");
    case TWholeFileResult::WriteFailed:
      FileError(Path, "write error");
    case TWholeFileResult::CannotReplace:
      FileError(Path, "cannot be replaced");
  }
}

}  // namespace qvcal::cli
