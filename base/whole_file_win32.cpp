// Windows: the temporary file is created with CREATE_NEW (exclusive), and ReplaceFileW puts it
// in the target's place keeping the target's attributes and access control list; a target
// that does not exist yet is simply moved into place.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "base/whole_file.h"

namespace qvcal {

namespace fs = std::filesystem;

// One save in progress. The destructor closes File if it is still open and deletes Temporary
// unless Renamed shows that it has already been put in the target's place.
struct TWholeFile::Impl {
  HANDLE File = INVALID_HANDLE_VALUE;
  fs::path Temporary;
  bool Renamed = false;
};

namespace {

// Process id, a per-process counter and the tick count modulo 1000000007. CREATE_NEW in Begin
// turns any clash into another attempt rather than a shared file.
std::wstring UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  return std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) + L"-" +
         std::to_wstring(GetTickCount64() % 1000000007ULL);
}

bool WriteAll(HANDLE File, const uint8_t* Data, size_t Size) {
  while (Size > 0) {
    // WriteFile takes a DWORD count, so the data goes in pieces of at most 0x40000000 bytes: 3 GiB
    // is three writes. A write of 0 bytes counts as failure so that the loop cannot spin.
    const DWORD chunk = Size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(Size);
    DWORD done = 0;
    if (!WriteFile(File, Data, chunk, &done, nullptr) || done == 0) return false;
    Data += done;
    Size -= done;
  }
  return true;
}

}  // namespace

TWholeFile::TWholeFile(const fs::path& Target) : Resolved(FollowLinks(Target)) {}

TWholeFile::~TWholeFile() {
  if (!P) return;
  if (P->File != INVALID_HANDLE_VALUE) CloseHandle(P->File);
  if (!P->Renamed) DeleteFileW(P->Temporary.c_str());
}

namespace {

bool ProcessGone(uint64_t Pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(Pid));
  // Only ERROR_INVALID_PARAMETER counts as gone. Access denied or any other error counts as alive,
  // so that process's file is left alone.
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  DWORD code = 0;
  const bool gone = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  CloseHandle(process);
  return gone;
}

}  // namespace

int RemoveLeftoverTemporaries(const fs::path& Folder) {
  std::error_code ec;
  int removed = 0;
  for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::u8string name = it->path().filename().u8string();
    uint64_t pid = 0;
    if (!ParseTemporaryName(std::string(name.begin(), name.end()), pid) || pid > MAXDWORD) {
      continue;
    }
    std::error_code fileEc;
    // symlink_status does not follow links, and a status error is not a regular file, so only
    // regular files of a process that has ended are deleted.
    if (!fs::is_regular_file(fs::symlink_status(it->path(), fileEc)) || !ProcessGone(pid)) continue;
    if (DeleteFileW(it->path().c_str())) ++removed;
  }
  return removed;
}

bool TWholeFile::Begin() {
  // Calling Begin again after it has succeeded keeps the temporary file already open.
  if (P) return true;
  std::error_code ec;
  if (fs::is_directory(Resolved, ec) || !ReplaceableTarget(Resolved)) return false;
  fs::path folder = Resolved.parent_path();
  if (folder.empty()) folder = L".";
  RemoveLeftoverTemporaries(folder);
  // The temporary file is created in the target's own folder, named "." plus the target's name
  // plus "." plus a suffix plus ".tmp".
  const std::wstring base = L"." + Resolved.filename().wstring() + L".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = folder / (base + UniqueSuffix() + L".tmp");
    // Share mode 0 keeps any other handle off the file while it is being written.
    const HANDLE file = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      P = std::make_unique<Impl>();
      P->File = file;
      P->Temporary = candidate;
      return true;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

TWholeFileResult TWholeFile::Commit(const uint8_t* Data, size_t Size) {
  if (!P || P->File == INVALID_HANDLE_VALUE) return TWholeFileResult::CannotCreate;
  // Flushed before closing so that the data is on disk before it takes the target's place.
  bool written = WriteAll(P->File, Data, Size) && FlushFileBuffers(P->File);
  // CloseHandle comes first in the expression so that the handle is closed even when writing
  // failed.
  written = CloseHandle(P->File) && written;
  P->File = INVALID_HANDLE_VALUE;
  if (!written) return TWholeFileResult::WriteFailed;
  // Whether the target exists decides the call: ReplaceFileW needs an existing file to replace.
  // MoveFileExW without MOVEFILE_REPLACE_EXISTING fails if a file has appeared meanwhile, which
  // gives CannotReplace.
  const DWORD attributes = GetFileAttributesW(Resolved.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  const bool placed =
      exists ? ReplaceFileW(Resolved.c_str(), P->Temporary.c_str(), nullptr,
                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
             : MoveFileExW(P->Temporary.c_str(), Resolved.c_str(), MOVEFILE_WRITE_THROUGH);
  // Renamed stays false on failure, so the destructor deletes the temporary file.
  if (!placed) return TWholeFileResult::CannotReplace;
  P->Renamed = true;
  return TWholeFileResult::Written;
}

}  // namespace qvcal
