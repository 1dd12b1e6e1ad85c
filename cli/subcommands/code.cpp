// qvctl code: the raw input code, once.
#include "cli/device_commands.h"
#include "cli/subcommands/subcommands.h"
#include "cli/transmitter_command.h"

namespace qvcal::cli {

TCommandEntry CodeCommand() {
  return {"code",  TCommand::Code, kNeedsTransmitter,  [](CLI::App&, TCliOptions&) {},
          nullptr, nullptr,        SessionJob<RunCode>};
}

}  // namespace qvcal::cli
