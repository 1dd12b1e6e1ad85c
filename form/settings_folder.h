// Where the current user's settings of the window live: Linux and other POSIX systems
// $XDG_CONFIG_HOME/qvcal (an absolute XDG_CONFIG_HOME only, else ~/.config/qvcal), Windows
// %APPDATA%\qvcal. One source file per platform: settings_folder_posix.cpp,
// settings_folder_win32.cpp.
#pragma once

#include <filesystem>

namespace qvcal {

// Empty when the system names no home for the user.
std::filesystem::path UserSettingsFolder();
// UserSettingsFolder() / "qvcal.conf"; empty when the folder is.
std::filesystem::path UserSettingsFile();

}  // namespace qvcal
