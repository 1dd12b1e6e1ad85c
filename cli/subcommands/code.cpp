// qvctl code: the raw input code, once.
#include "cli/device_commands.h"
#include "cli/subcommands/subcommands.h"
#include "cli/transmitter_command.h"

namespace qvcal::cli {

namespace {

void Run(TTransmitterRun& R) {
  RunCode(R.Opt, R.Con, R.Session);
}

}  // namespace

TCommandEntry CodeCommand() {
  return {"code",  TCommand::Code, kNeedsTransmitter, [](CLI::App&, TCliOptions&) {},
          nullptr, nullptr,        PlainJob<Run>};
}

}  // namespace qvcal::cli
