#include "cli/file_io.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "cli/cli_error.h"

namespace qvcal::cli {

namespace fs = std::filesystem;

namespace {

// File names arrive as UTF-8 (the command line, the tests); the char8_t form keeps them so on
// every platform.
fs::path PathOf(const std::string& Name) {
  return fs::path(std::u8string(Name.begin(), Name.end()));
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

std::string TemporaryPathFor(const std::string& Path) {
  static std::atomic<unsigned> counter{0};
  static const unsigned salt = std::random_device{}();
  std::ostringstream name;
  name << Path << ".qvctl-" << std::hex << salt << '-' << counter.fetch_add(1) << ".tmp";
  return name.str();
}

void CheckWritable(const std::string& Path) {
  std::error_code ec;
  const fs::path p = PathOf(Path);
  if (fs::is_directory(p, ec)) FileError(Path, "is a folder, not a file");
  fs::path folder = p.parent_path();
  if (folder.empty()) folder = ".";
  if (!fs::is_directory(folder, ec)) FileError(Path, "its folder does not exist");
}

void ReplaceFile(const std::string& Temp, const std::string& Path) {
  std::error_code ec;
  fs::rename(PathOf(Temp), PathOf(Path), ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(PathOf(Temp), ignored);
    FileError(Path, "cannot be replaced (" + ec.message() + ")");
  }
}

void WriteFileAtomic(const std::string& Path, const std::vector<uint8_t>& Data) {
  CheckWritable(Path);
  const std::string temp = TemporaryPathFor(Path);
  {
    std::ofstream out(PathOf(temp), std::ios::binary | std::ios::trunc);
    if (!out) FileError(Path, "cannot be created");
    out.write(reinterpret_cast<const char*>(Data.data()),
              static_cast<std::streamsize>(Data.size()));
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(PathOf(temp), ignored);
      FileError(Path, "write error");
    }
  }
  ReplaceFile(temp, Path);
}

}  // namespace qvcal::cli
