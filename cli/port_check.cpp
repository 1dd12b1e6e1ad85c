/*
 * Turns a port-open failure into a TCliError with the no-device status and a remedy the user can
 * act on. CheckPortAccess probes the port once and hands the outcome to ThrowIfActionable.
 */
#include "cli/port_check.h"

#include "cli/cli_error.h"
#include "link/port_probe.h"

namespace qvcal::cli {

namespace {

// The port as the user knows it: a Windows device name without its "\\.\", any other path
// whole ("/dev/pts/5", not "5").
std::string Shown(const std::string& Path) {
  // rfind at position 0 is a starts-with test: a path beginning with "\\.\" is shown through
  // PortNameFromPath, and any other path is shown whole.
  return Path.rfind("\\\\.\\", 0) == 0 ? TRSLevel::PortNameFromPath(Path) : Path;
}

}  // namespace

void ThrowIfActionable(TOpenFailure Why, const std::string& Path) {
  switch (Why) {
    case TOpenFailure::NoAccess:
      throw TCliError(kExitNoDevice,
                      "no access to " + Path +
                          ": your user may not open serial ports. Add it to the port's group "
                          "with 'sudo usermod -aG dialout $USER', then log out and in again");
    case TOpenFailure::InUse:
      throw TCliError(kExitNoDevice, Shown(Path) +
                                         " is in use by another program: close that program "
                                         "and try again");
    case TOpenFailure::NotSerial:
      throw TCliError(kExitNoDevice, "not a serial port: " + Shown(Path));
    // Any other outcome returns, so the caller goes on.
    default:
      return;
  }
}

void CheckPortAccess(const std::string& Path) {
  ThrowIfActionable(ProbePortOpen(Path), Path);
}

}  // namespace qvcal::cli
