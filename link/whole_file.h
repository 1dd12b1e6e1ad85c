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

// The first MaxBytes bytes of a file into Bytes, and its whole size; false when it cannot be
// opened or read.
bool ReadFileStart(const std::filesystem::path& File, size_t MaxBytes, std::vector<uint8_t>& Bytes,
                   uint64_t* TotalSize = nullptr);

// How a table file was read: Read, or why not. Short: fewer bytes than the kind holds (a file
// too short even for its five-byte head is Short as well).
enum class TTableFileRead { Read, CannotOpen, WrongKind, Short };

// A kind of table file: its five-byte magic, then a table image of ImageSize bytes; bytes after
// the image are ignored. Each family's unit names its kind and reads and writes it through these.
struct TTableFileKind {
  const char* Magic;  // five ASCII bytes, stored without terminator
  size_t ImageSize;
};
inline constexpr size_t kTableFileMagicBytes = 5;

// A file's first Size bytes (all of it, or at least the kind's size): Image (ImageSize bytes)
// is set only when the result is Read.
TTableFileRead ParseTableFile(const TTableFileKind& Kind, const uint8_t* Bytes, size_t Size,
                              uint8_t* Image);
// The same from the file FileName (UTF-8); FileSize (may be null) gets the whole file's size.
TTableFileRead ReadTableFile(const TTableFileKind& Kind, const std::string& FileName,
                             uint8_t* Image, uint64_t* FileSize);
// The whole file for an image.
std::vector<uint8_t> TableFileBytes(const TTableFileKind& Kind, const uint8_t* Image);
// Writes the file for an image whole or not at all: to a name, or through a replacement whose
// temporary file the caller has already created.
TWholeFileResult WriteTableFile(const TTableFileKind& Kind, TWholeFile& File,
                                const uint8_t* Image);
TWholeFileResult WriteTableFile(const TTableFileKind& Kind, const std::string& FileName,
                                const uint8_t* Image);

}  // namespace qvcal
