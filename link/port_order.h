// The order in which the POSIX port lists give their ports, and so the order in which discovery
// meets them: USB adapters (ttyUSB*) first, then USB modems and CDC-ACM adapters (ttyACM*), then
// any other kind, and the legacy UARTs (ttyS<n>) last, since a bench transmitter hangs on a USB
// adapter. Within a kind, natural order: ttyS2 before ttyS10.
#pragma once

#include <string>

namespace qvcal {

// Strict weak order on port names (the last path component; "/dev/" may be left on).
bool PortNameBefore(const std::string& A, const std::string& B);

}  // namespace qvcal
