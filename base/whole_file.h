// Table files are replaced whole or not at all: the new contents go to a temporary file beside
// the target, which is renamed over the target only once every byte is written. A save that
// fails (a full disk, a pulled USB stick, a folder without write access) leaves the old file as
// it was and no temporary file behind.
//
// The replacement keeps what the operator set up around the file: a target reached through a
// symbolic link is written where the link points (the link stays a link), and an existing
// target keeps its permissions (on POSIX systems also its owner and group where allowed). The
// temporary file is created exclusively under a name nobody else uses, so that it never
// follows or clobbers something planted under a guessed name. One source file per platform:
// whole_file_posix.cpp, whole_file_win32.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qvcal {

// File names travel as UTF-8 text on every platform; the char8_t form keeps them so on Windows.
std::filesystem::path PathFromUtf8(const std::string& Name);

// The file a path stands for: symbolic links followed, also a dangling last one (a save may
// create the file a link names); a loop or an unreadable link ends the walk where it is.
std::filesystem::path FollowLinks(std::filesystem::path Path);

enum class TWholeFileResult { Written, CannotCreate, WriteFailed, CannotReplace };

// One replacement of one file, in two steps, so that a caller can learn that the target's
// folder takes no file before it fetches the contents (from a transmitter, say).
class TWholeFile {
 public:
  explicit TWholeFile(const std::filesystem::path& Target);
  // Removes the temporary file unless Commit has renamed it into place.
  ~TWholeFile();
  TWholeFile(const TWholeFile&) = delete;
  TWholeFile& operator=(const TWholeFile&) = delete;

  // Creates the temporary file beside the file the target stands for. False when the folder
  // does not take it (missing, not writable, the target is a folder).
  bool Begin();
  // Writes Data to the temporary file, gives it the target's permissions and renames it over
  // the target. Begin must have succeeded.
  TWholeFileResult Commit(const uint8_t* Data, size_t Size);

  // The file written: the target with its symbolic links followed.
  const std::filesystem::path& Destination() const { return Resolved; }

 private:
  struct Impl;  // the platform's open temporary file
  std::filesystem::path Resolved;
  std::unique_ptr<Impl> P;
};

// Begin and Commit in one.
TWholeFileResult WriteFileWhole(const std::filesystem::path& Target, const uint8_t* Data,
                                size_t Size);

// Whether a save may replace Target: it does not exist yet, or it is a regular file (after its
// links). A device node, a FIFO or a socket is never replaced by a file: "saving" over
// /dev/null as root would leave the machine without it.
bool ReplaceableTarget(const std::filesystem::path& Target);

// The temporary file name of a save: ".NAME.PID-N-N.tmp". True, with the process id, when
// FileName has that form.
bool ParseTemporaryName(const std::string& FileName, uint64_t& Pid);
// Removes what saves of runs that were killed left in Folder: files named as temporary files
// whose process is gone (on POSIX only those owned by this user). Begin does this in the
// target's folder. Returns how many were removed.
int RemoveLeftoverTemporaries(const std::filesystem::path& Folder);

// The first MaxBytes bytes of a regular file into Bytes, and its whole size; false when it
// cannot be opened or read, or is no regular file (a FIFO with no writer would block the read,
// a device would never end).
bool ReadFileStart(const std::filesystem::path& File, size_t MaxBytes, std::vector<uint8_t>& Bytes,
                   uint64_t* TotalSize = nullptr);

}  // namespace qvcal
