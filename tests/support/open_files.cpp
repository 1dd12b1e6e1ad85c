/*
 * Counts and lists this process's open descriptors by reading the entries of /proc/self/fd on
 * Linux. DescriptorsOn keeps the entries whose link target equals the given path. OpenCount and
 * OpenDescriptors turn those readings into counts for leak checks.
 */
#include "tests/support/open_files.h"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>

namespace qvcal::test {

namespace {

// Calls Visit(descriptor name) for each entry but the directory's own; false when unreadable.
template <class TVisit>
bool EachDescriptor(TVisit Visit) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return false;
  const int own = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    // Skips the dot entries and the descriptor opendir itself holds, so a count never includes the
    // scan's own descriptor.
    if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
    Visit(e->d_name);
  }
  ::closedir(dir);
  return true;
}

}  // namespace

std::vector<int> DescriptorsOn(const std::string& Path) {
  std::vector<int> fds;
  EachDescriptor([&](const char* Name) {
    const std::string link = std::string("/proc/self/fd/") + Name;
    char target[PATH_MAX];
    // readlink does not add a terminating NUL, so the target is built from exactly n bytes and
    // compared with Path.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == Path)
      fds.push_back(std::atoi(Name));
  });
  return fds;
}

int OpenCount(const std::string& Path) {
  // DescriptorsOn gives an empty list both when the directory is unreadable and when nothing is
  // open on Path, so this check is what lets OpenCount return -1 instead of 0.
  if (::access("/proc/self/fd", R_OK) != 0) return -1;
  return static_cast<int>(DescriptorsOn(Path).size());
}

int OpenDescriptors() {
  int n = 0;
  EachDescriptor([&](const char*) { ++n; });
  return n;
}

}  // namespace qvcal::test
