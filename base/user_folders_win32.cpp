#include <cstdlib>

#include "base/user_folders.h"

namespace qvcal {

namespace fs = std::filesystem;

namespace {

fs::path FromEnv(const wchar_t* Name) {
  const wchar_t* value = _wgetenv(Name);
  return (value != nullptr && *value != L'\0') ? fs::path(value) / L"qvcal" : fs::path();
}

}  // namespace

// The roaming application data: the settings follow the user to another PC of the domain.
fs::path UserSettingsFolder() {
  return FromEnv(L"APPDATA");
}
// Records and kept tables are this machine's: the local application data.
fs::path UserDataFolder() {
  return FromEnv(L"LOCALAPPDATA");
}
fs::path UserStateFolder() {
  return FromEnv(L"LOCALAPPDATA");
}

fs::path UserSettingsFile() {
  const fs::path folder = UserSettingsFolder();
  return folder.empty() ? folder : folder / L"qvcal.conf";
}

fs::path PortFolder() {
  return {};
}

}  // namespace qvcal
