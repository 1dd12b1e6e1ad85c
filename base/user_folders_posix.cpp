/*
 * Builds the user's folders from environment variables and the password database. An absolute XDG
 * variable wins, otherwise the home's standard subfolder is used, and qvcal is appended to either.
 * An empty home is passed on as an empty path, never joined.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/user_folders.h"

namespace qvcal {

namespace fs = std::filesystem;

namespace {

fs::path AbsoluteEnv(const char* Name) {
  const char* value = std::getenv(Name);
  return (value != nullptr && value[0] == '/') ? fs::path(value) : fs::path();
}

fs::path Home() {
  if (fs::path home = AbsoluteEnv("HOME"); !home.empty()) return home;
  const passwd* pw = ::getpwuid(::getuid());
  if (pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') return fs::path(pw->pw_dir);
  return {};
}

fs::path Folder(const char* XdgName, const char* UnderHome) {
  if (fs::path xdg = AbsoluteEnv(XdgName); !xdg.empty()) return xdg / "qvcal";
  const fs::path home = Home();
  return home.empty() ? home : home / UnderHome / "qvcal";
}

}  // namespace

fs::path UserSettingsFolder() {
  return Folder("XDG_CONFIG_HOME", ".config");
}
fs::path UserDataFolder() {
  return Folder("XDG_DATA_HOME", ".local/share");
}
fs::path UserStateFolder() {
  return Folder("XDG_STATE_HOME", ".local/state");
}

fs::path UserSettingsFile() {
  const fs::path folder = UserSettingsFolder();
  return folder.empty() ? folder : folder / "qvcal.conf";
}

fs::path PortFolder() {
  // Unlike the XDG folders, these two variables are taken as they are, relative paths included;
  // only an empty value counts as unset.
  if (const char* dir = std::getenv("QVCAL_PORT_DIR"); dir != nullptr && *dir != '\0') return dir;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run != '\0') {
    return fs::path(run) / "qvcal-ports";
  }
  // The user id keeps users' folders apart: uid 1000 gives /tmp/qvcal-ports-1000.
  return "/tmp/qvcal-ports-" + std::to_string(::getuid());
}

}  // namespace qvcal
