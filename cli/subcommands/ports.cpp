// qvctl ports: the candidate ports and the list each comes from.
#include "cli/offline_commands.h"
#include "cli/subcommands/subcommands.h"

namespace qvcal::cli {

TCommandEntry PortsCommand() {
  return {"ports", TCommand::Ports, kOffline, [](CLI::App&, TCliOptions&) {},
          nullptr, RunPorts,        nullptr};
}

}  // namespace qvcal::cli
