// qvctl erase: first family, the table erased.
#include <CLI/CLI.hpp>

#include "cli/device_commands.h"
#include "cli/option_checks.h"
#include "cli/subcommands/subcommands.h"
#include "cli/transmitter_command.h"

namespace qvcal::cli {

namespace {

void Declare(CLI::App& Sub, TCliOptions& Opt) {
  AddTableChangeOptions(Sub, Opt);
}

}  // namespace

TCommandEntry EraseCommand() {
  return {"erase", TCommand::Erase,      kNeedsTransmitter | kChangesTable, Declare, nullptr,
          nullptr, RecordedJob<RunErase>};
}

}  // namespace qvcal::cli
