/*
 * Keeps the port folder and its symlinks: EnsurePortFolder checks the folder before CreatePortLink
 * writes into it, and RemovePortLink undoes an entry only while it still points where the caller
 * set it.
 */
#include "sim/port_registry.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/user_folders.h"

namespace qvcal::sim {

std::string PortFolder() {
  return qvcal::PortFolder().string();
}

bool EnsurePortFolder(const std::string& Folder) {
  if (Folder.empty()) return false;
  if (mkdir(Folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat, not stat: a symlink in the folder's place is not a folder and fails the check.
  if (lstat(Folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool ValidPortName(const std::string& Name) {
  return !Name.empty() && Name != "." && Name != ".." && Name.find('/') == std::string::npos &&
         Name.find('\0') == std::string::npos;
}

bool CreatePortLink(const std::string& Folder, const std::string& Name, const std::string& Target) {
  if (!ValidPortName(Name) || Target.empty() || !EnsurePortFolder(Folder)) return false;
  const std::string link = Folder + "/" + Name;
  struct stat st {};
  if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) return false;
  // A temporary link renamed over the old one: a lister never sees the name missing.
  const std::string temp = Folder + "/." + Name + ".tmp" + std::to_string(getpid());
  unlink(temp.c_str());
  if (symlink(Target.c_str(), temp.c_str()) != 0) return false;
  if (rename(temp.c_str(), link.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

void RemovePortLink(const std::string& LinkPath, const std::string& Target) {
  if (LinkPath.empty()) return;
  char buf[PATH_MAX];
  const ssize_t n = readlink(LinkPath.c_str(), buf, sizeof buf - 1);
  if (n < 0) return;
  // readlink does not end the text with a NUL, so only the n bytes read are compared.
  if (std::string(buf, static_cast<size_t>(n)) == Target) unlink(LinkPath.c_str());
}

}  // namespace qvcal::sim
