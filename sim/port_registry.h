// The port folder: how a simulated transmitter becomes a listed serial port. Each entry is a
// symlink NAME -> device path, the way a COM port is added to the system's port list. The
// tool trusts the folder only when it belongs to the user and nobody else can write to it.
#pragma once

#include <string>

namespace qvcal::sim {

// The port folder of base/user_folders.h: $QVCAL_PORT_DIR, else $XDG_RUNTIME_DIR/qvcal-ports,
// else /tmp/qvcal-ports-<uid>.
std::string PortFolder();
// Creates the folder (mode 0700) when missing; false when it is not a folder of this user
// that only the user can write to.
bool EnsurePortFolder(const std::string& Folder);
// A name usable as an entry: not empty, no "/", not "." or "..".
bool ValidPortName(const std::string& Name);
// Points Folder/Name at Target, replacing an older link atomically; false when Name exists as
// something other than a symlink or the folder is not usable.
bool CreatePortLink(const std::string& Folder, const std::string& Name, const std::string& Target);
// Removes Folder/Name only while it still points at Target (another simulator may have taken
// the name over since).
void RemovePortLink(const std::string& LinkPath, const std::string& Target);

}  // namespace qvcal::sim
