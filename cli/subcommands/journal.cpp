// qvctl journal [--last N] [--check] [--export jsonl|csv]: the calibration records, oldest
// first; the check of their chain; an export for scripts.
#include <CLI/CLI.hpp>

#include "cli/journal_commands.h"
#include "cli/option_checks.h"
#include "cli/subcommands/subcommands.h"

namespace qvcal::cli {

namespace {

void Declare(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_option("--last", Opt.Last, "the last N records")->check(WholeNumber(1, 1000000000L));
  Sub.add_flag("--check", Opt.CheckChain, "verify the records' hash chain");
  Sub.add_option("--export", Opt.Export, "every record for scripts: jsonl or csv")
      ->check(CLI::IsMember({"jsonl", "csv"}));
}

void Run(const TCliOptions& Opt, TConsole& Con, const TCliEnvironment&) {
  RunJournal(Opt, Con);
}

}  // namespace

TCommandEntry JournalCommand() {
  return {"journal", TCommand::Journal, kOffline, Declare, nullptr, Run, nullptr};
}

}  // namespace qvcal::cli
