// Plain words for a --port that cannot be opened for a reason the user can mend, instead of a
// search that times out with "no transmitter found".
#pragma once

#include <string>

namespace qvcal::cli {

// Throws TCliError (no transmitter) with the reason and the remedy when the port at Path cannot
// be opened because the user lacks access or another program holds it.
void CheckPortAccess(const std::string& Path);

}  // namespace qvcal::cli
