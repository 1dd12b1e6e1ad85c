// qvctl journal [--last N]: the calibration journal's records, oldest first.
#include <CLI/CLI.hpp>

#include "cli/journal_commands.h"
#include "cli/option_checks.h"
#include "cli/subcommands/subcommands.h"

namespace qvcal::cli {

namespace {

void Declare(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_option("--last", Opt.Last, "the last N records")->check(WholeNumber(1, 1000000000L));
}

void Run(const TCliOptions& Opt, TConsole& Con, const TCliEnvironment&) {
  RunJournal(Opt, Con);
}

}  // namespace

TCommandEntry JournalCommand() {
  return {"journal", TCommand::Journal, kOffline, Declare, nullptr, Run, nullptr};
}

}  // namespace qvcal::cli
