// Where the current user's files live, decided in one place for every program:
//
//              POSIX (an absolute XDG_* only)             Windows
//   settings   $XDG_CONFIG_HOME/qvcal, ~/.config/qvcal      %APPDATA%\qvcal (roams with the user)
//   data       $XDG_DATA_HOME/qvcal, ~/.local/share/qvcal   %LOCALAPPDATA%\qvcal
//   state      $XDG_STATE_HOME/qvcal, ~/.local/state/qvcal  %LOCALAPPDATA%\qvcal
//
// The home is $HOME when it is absolute, else the account's home from the password database. A
// relative XDG_* or HOME is ignored (the base-directory rules call it invalid): a path relative
// to the working folder would scatter the user's records over whatever folder a program was
// started in. When the system names no home at all, each folder is empty and the caller says
// so instead of guessing. One source file per platform: user_folders_posix.cpp,
// user_folders_win32.cpp.
#pragma once

#include <filesystem>

namespace qvcal {

std::filesystem::path UserSettingsFolder();
std::filesystem::path UserDataFolder();
std::filesystem::path UserStateFolder();
// UserSettingsFolder() / "qvcal.conf"; empty when the folder is.
std::filesystem::path UserSettingsFile();

// The folder of named port links that the simulator registers and port lists read:
// $QVCAL_PORT_DIR, else $XDG_RUNTIME_DIR/qvcal-ports, else /tmp/qvcal-ports-<uid>. POSIX only
// (empty on Windows, whose ports are COM names).
std::filesystem::path PortFolder();

}  // namespace qvcal
