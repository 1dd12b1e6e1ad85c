// The window's plain words for a fixed port that cannot be opened for a reason the operator can
// mend. The search itself goes on quietly trying the port, as it does for a port with nothing
// on it; without these words a port the user may not open would look like a missing transmitter.
#pragma once

#include <string>

#include "link/rs_level.h"

namespace qvcal {

// The message for Why on the port at Path ("/dev/ttyUSB0", "\\.\COM3"); "" when Why is
// nothing the operator can mend.
std::string PortAdvice(TOpenFailure Why, const std::string& Path);

}  // namespace qvcal
