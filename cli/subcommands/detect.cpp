// qvctl detect: find the transmitter and say what it is.
#include "cli/device_commands.h"
#include "cli/subcommands/subcommands.h"
#include "cli/transmitter_command.h"

namespace qvcal::cli {

TCommandEntry DetectCommand() {
  return {"detect", TCommand::Detect, kNeedsTransmitter,    [](CLI::App&, TCliOptions&) {},
          nullptr,  nullptr,          SessionJob<RunDetect>};
}

}  // namespace qvcal::cli
