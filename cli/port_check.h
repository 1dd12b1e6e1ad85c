// Plain words for a --port that cannot be opened for a reason the user can mend, instead of a
// search that times out with "no transmitter found".
#pragma once

#include <string>

#include "link/rs_level.h"

namespace qvcal::cli {

// Throws TCliError (no transmitter) with the reason and the remedy when Why is one the user
// can act on: no access, held by another program, not a serial port at all. Returns otherwise.
void ThrowIfActionable(TOpenFailure Why, const std::string& Path);

// ThrowIfActionable for one try to open the port at Path now.
void CheckPortAccess(const std::string& Path);

}  // namespace qvcal::cli
