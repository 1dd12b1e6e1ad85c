// qvctl report [--last N | --id ID] -o FILE.html: a printable calibration report.
#include <CLI/CLI.hpp>

#include "cli/option_checks.h"
#include "cli/report_commands.h"
#include "cli/subcommands/subcommands.h"

namespace qvcal::cli {

namespace {

void Declare(CLI::App& Sub, TCliOptions& Opt) {
  CLI::Option* last = Sub.add_option("--last", Opt.Last, "the last N table writes (default 1)")
                          ->check(WholeNumber(1, 1000000000L));
  Sub.add_option("--id", Opt.RecordId, "the journal record")
      ->check(NotEmpty("a journal record's id"))
      ->excludes(last);
  Sub.add_option("-o,--output", Opt.Output, "the report file")->check(NotEmpty("a file name"));
}

void Check(TCliOptions& Opt) {
  if (Opt.Output.empty()) Usage("report wants -o FILE.html");
}

void Run(const TCliOptions& Opt, TConsole& Con, const TCliEnvironment&) {
  RunReport(Opt, Con);
}

}  // namespace

TCommandEntry ReportCommand() {
  return {"report", TCommand::Report, kOffline, Declare, Check, Run, nullptr};
}

}  // namespace qvcal::cli
