// POSIX: the temporary file is created with O_EXCL (mode 0666 less the umask, as any new file),
// takes the target's owner, group and mode before it is renamed over the target, and is synced
// first, so that a crash leaves the old file or the whole new one.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

#include "base/whole_file.h"

namespace qvcal {

namespace fs = std::filesystem;

struct TWholeFile::Impl {
  int Fd = -1;
  fs::path Temporary;
  bool Renamed = false;
};

namespace {

// pid, a counter and the clock: unique within this process, unlikely to be guessed; O_EXCL
// turns a clash into another try rather than a shared file.
std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(static_cast<unsigned long long>(stamp) % 1000000007ULL);
}

bool WriteAll(int Fd, const uint8_t* Data, size_t Size) {
  while (Size > 0) {
    const ssize_t n = write(Fd, Data, Size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    Data += n;
    Size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

TWholeFile::TWholeFile(const fs::path& Target) : Resolved(FollowLinks(Target)) {}

TWholeFile::~TWholeFile() {
  if (!P) return;
  if (P->Fd >= 0) close(P->Fd);
  if (!P->Renamed) unlink(P->Temporary.c_str());
}

int RemoveLeftoverTemporaries(const fs::path& Folder) {
  std::error_code ec;
  int removed = 0;
  for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
    uint64_t pid = 0;
    if (!ParseTemporaryName(it->path().filename().string(), pid) || pid > INT32_MAX) continue;
    struct stat st {};
    if (lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
      continue;
    }
    // Only a process that is gone: one still running may be in the middle of its save.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    if (unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

bool TWholeFile::Begin() {
  if (P) return true;
  std::error_code ec;
  if (fs::is_directory(Resolved, ec) || !ReplaceableTarget(Resolved)) return false;
  fs::path folder = Resolved.parent_path();
  if (folder.empty()) folder = ".";
  RemoveLeftoverTemporaries(folder);
  // Appended piece by piece: "." + a temporary string makes GCC 12 at -O3 warn of an
  // overlapping copy that cannot happen (-Wrestrict).
  std::string base = ".";
  base += Resolved.filename().string();
  base += '.';
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = folder / (base + UniqueSuffix() + ".tmp");
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      P = std::make_unique<Impl>();
      P->Fd = fd;
      P->Temporary = candidate;
      return true;
    }
    if (errno != EEXIST && errno != EINTR) return false;
  }
  return false;
}

TWholeFileResult TWholeFile::Commit(const uint8_t* Data, size_t Size) {
  if (!P || P->Fd < 0) return TWholeFileResult::CannotCreate;
  bool written = WriteAll(P->Fd, Data, Size);
  struct stat target {};
  if (written && stat(Resolved.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
    // Owner first: a change of owner clears the set-id bits that the mode then restores. Only
    // a privileged user may give a file away; the mode is kept all the same.
    if (fchown(P->Fd, target.st_uid, target.st_gid) != 0) {
    }
    written = fchmod(P->Fd, target.st_mode & 07777) == 0;
  }
  written = written && fsync(P->Fd) == 0;
  written = close(P->Fd) == 0 && written;
  P->Fd = -1;
  if (!written) return TWholeFileResult::WriteFailed;
  if (rename(P->Temporary.c_str(), Resolved.c_str()) != 0) return TWholeFileResult::CannotReplace;
  P->Renamed = true;
  return TWholeFileResult::Written;
}

}  // namespace qvcal
