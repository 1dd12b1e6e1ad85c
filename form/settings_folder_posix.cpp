/*
 * Finds the current user's settings folder on POSIX: an absolute XDG_CONFIG_HOME gives its qvcal
 * subfolder; otherwise HOME or the password database's home gives .config/qvcal.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "form/settings_folder.h"

namespace qvcal {

std::filesystem::path UserSettingsFolder() {
  // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    return std::filesystem::path(xdg) / "qvcal";
  }
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset; without a password entry the result is an empty path.
  if (!home || !*home) {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || !*home) return {};
  return std::filesystem::path(home) / ".config" / "qvcal";
}

std::filesystem::path UserSettingsFile() {
  const std::filesystem::path folder = UserSettingsFolder();
  // The empty folder is returned as is, never a relative "qvcal.conf".
  return folder.empty() ? folder : folder / "qvcal.conf";
}

}  // namespace qvcal
