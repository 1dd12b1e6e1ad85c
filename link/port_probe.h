// Why a port cannot be opened, asked before a search that would otherwise only go on finding
// nothing there: the caller turns a reason the user can mend (no access, held by another
// program) into advice.
#pragma once

#include <string>

#include "link/rs_level.h"

namespace qvcal {

// Opens the port at Path once (115200 baud, exclusively) and closes it again.
TOpenFailure ProbePortOpen(const std::string& Path);

}  // namespace qvcal
