// qvctl erase: first family, the table erased.
#include <CLI/CLI.hpp>

#include "cli/device_commands.h"
#include "cli/option_checks.h"
#include "cli/subcommands/subcommands.h"
#include "cli/transmitter_command.h"

namespace qvcal::cli {

namespace {

void Declare(CLI::App& Sub, TCliOptions& Opt) {
  AddAllowUnreadBeforeFlag(Sub, Opt);
  AddRecordOptions(Sub, Opt);
}

void Run(TTransmitterRun& R) {
  RunErase(R.Opt, R.Con, R.Session, *R.Record);
}

}  // namespace

TCommandEntry EraseCommand() {
  return {"erase", TCommand::Erase, kNeedsTransmitter | kChangesTable, Declare, nullptr,
          nullptr, PlainJob<Run>};
}

}  // namespace qvcal::cli
