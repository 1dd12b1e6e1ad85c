#include <cstdlib>

#include "form/settings_folder.h"

namespace qvcal {

std::filesystem::path UserSettingsFolder() {
  // The roaming application data: the settings follow the user to another PC of the domain.
  const wchar_t* appData = _wgetenv(L"APPDATA");
  if (!appData || !*appData) return {};
  return std::filesystem::path(appData) / L"qvcal";
}

std::filesystem::path UserSettingsFile() {
  const std::filesystem::path folder = UserSettingsFolder();
  return folder.empty() ? folder : folder / L"qvcal.conf";
}

}  // namespace qvcal
