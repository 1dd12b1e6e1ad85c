#include "cli/port_check.h"

#include "cli/cli_error.h"
#include "link/port_probe.h"

namespace qvcal::cli {

void CheckPortAccess(const std::string& Path) {
  switch (ProbePortOpen(Path)) {
    case TOpenFailure::NoAccess:
      throw TCliError(kExitNoDevice,
                      "no access to " + Path +
                          ": your user may not open serial ports. Add it to the port's group "
                          "with 'sudo usermod -aG dialout $USER', then log out and in again");
    case TOpenFailure::InUse:
      throw TCliError(kExitNoDevice, TRSLevel::PortNameFromPath(Path) +
                                         " is in use by another program: close that program "
                                         "and try again");
    default:
      return;
  }
}

}  // namespace qvcal::cli
