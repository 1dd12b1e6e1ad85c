// Where the window keeps a transmitter's own table before it replaces or erases it, so that an
// operator (or a later restore) can put back what the transmitter held, even before its first
// calibration by this tool.
//
// The folder is the user's own: $QVCAL_BACKUP_DIR, else "backup" in the user's state folder
// (base/user_folders.h: ~/.local/state/qvcal/backup, %LOCALAPPDATA%\qvcal\backup). Each table
// is one ".trr" file of its family's kind, named after the moment it was read (UTC) and the
// family: "20261216-094512-123-qv2.trr" (first family) or "...-qv2_1.trr" (second family), so
// that the newest sorts last.
#pragma once

#include <filesystem>
#include <string>

namespace qvcal {

std::filesystem::path TableBackupFolder();
// A path for a new backup of a table of Family (1 or 2), in a folder made (owner only) if
// missing; empty when the folder cannot be made.
std::filesystem::path NewTableBackupPath(int Family);

}  // namespace qvcal
