// qvctl history SERIAL: every calibration, verification and table change of one transmitter,
// each as-found run against the as-left run before it.
#include <CLI/CLI.hpp>

#include "cli/journal_commands.h"
#include "cli/option_checks.h"
#include "cli/subcommands/subcommands.h"

namespace qvcal::cli {

namespace {

void Declare(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_option("SERIAL", Opt.Serial, "the transmitter's serial number");
}

void Check(TCliOptions& Opt) {
  if (Opt.Serial.empty()) Usage("history wants a transmitter's serial number");
}

void Run(const TCliOptions& Opt, TConsole& Con, const TCliEnvironment&) {
  RunHistory(Opt, Con);
}

}  // namespace

TCommandEntry HistoryCommand() {
  return {"history", TCommand::History, kOffline, Declare, Check, Run, nullptr};
}

}  // namespace qvcal::cli
