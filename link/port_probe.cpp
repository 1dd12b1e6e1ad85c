/*
 * Opens the port once with a throwaway reader and returns why Open failed, or None on success.
 */
#include "link/port_probe.h"

namespace qvcal {

TOpenFailure ProbePortOpen(const std::string& Path) {
  // The handler ignores all data and errors, since only the open's outcome matters.
  TRSLevel port([](bool, const uint8_t*, uint32_t) {});
  if (port.Open(Path, 115200)) port.Close();
  return port.LastOpenFailure();
}

}  // namespace qvcal
