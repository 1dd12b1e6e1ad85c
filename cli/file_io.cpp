/*
 * Turns file failures into kExitUsage errors whose message starts with the path. Reading first
 * checks that the path is an existing regular file, then reads its start. Writing starts a
 * TWholeFile; only when Begin fails does it inspect the target and its folder to pick a reason.
 * CheckWritten maps the result of a finished write to the same kind of error.
 */
#include "cli/file_io.h"

#include <filesystem>

#include "cli/cli_error.h"

namespace qvcal::cli {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void FileError(const std::string& Path, const std::string& What) {
  throw TCliError(kExitUsage, Path + ": " + What);
}

}  // namespace

std::vector<uint8_t> ReadFileHead(const std::string& Path, size_t MaxBytes, uint64_t* TotalSize) {
  std::error_code ec;
  // File names arrive as UTF-8 (the command line, the tests).
  const fs::path p = PathFromUtf8(Path);
  // With an error_code, status does not throw; a failure leaves a status for which exists() is
  // false, so any stat failure reports "no such file".
  const fs::file_status st = fs::status(p, ec);
  if (!fs::exists(st)) FileError(Path, "no such file");
  if (fs::is_directory(st)) FileError(Path, "is a folder, not a file");
  // A FIFO would block the read until a writer came; a device would never end.
  if (!fs::is_regular_file(st))
    FileError(Path, "is not a regular file (a device, a FIFO or a socket)");
  std::vector<uint8_t> data;
  // TotalSize is handed through unchanged to ReadFileStart.
  if (!ReadFileStart(p, MaxBytes, data, TotalSize)) FileError(Path, "cannot be read");
  return data;
}

std::unique_ptr<TWholeFile> BeginWrite(const std::string& Path) {
  auto file = std::make_unique<TWholeFile>(PathFromUtf8(Path));
  // On success the open file goes back to the caller, who finishes the write; the checks below run
  // only after a failure.
  if (file->Begin()) return file;
  std::error_code ec;
  const fs::path target = file->Destination();
  // Checked in order: a folder, then a target that cannot be replaced, then a missing folder. The
  // generic message comes only when none of these apply, so the function always throws.
  if (fs::is_directory(target, ec)) FileError(Path, "is a folder, not a file");
  if (!ReplaceableTarget(target)) {
    FileError(Path, "is not a regular file (a device, a FIFO or a socket); it is not replaced");
  }
  fs::path folder = target.parent_path();
  // A bare file name has an empty parent, which means the current folder.
  if (folder.empty()) folder = ".";
  if (!fs::is_directory(folder, ec)) FileError(Path, "its folder does not exist");
  FileError(Path, "cannot be written (no file can be created in its folder)");
}

void CheckWritten(const std::string& Path, TWholeFileResult Result) {
  // Every result but Written throws; FileError never returns, so no case falls through to the
  // next.
  switch (Result) {
    case TWholeFileResult::Written:
      return;
    case TWholeFileResult::CannotCreate:
      FileError(Path, "cannot be created");
    case TWholeFileResult::WriteFailed:
      FileError(Path, "write error; the file is left as it was");
    case TWholeFileResult::CannotReplace:
      FileError(Path, "cannot be replaced; the file is left as it was");
  }
}

}  // namespace qvcal::cli
