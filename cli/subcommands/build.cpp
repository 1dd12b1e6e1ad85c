// qvctl build ROWS.csv --family 1|2 [--mode 0-24|4-20] -o FILE.trr: a table file from rows.
#include <CLI/CLI.hpp>

#include "cli/offline_commands.h"
#include "cli/option_checks.h"
#include "cli/subcommands/subcommands.h"

namespace qvcal::cli {

namespace {

// Binds each option straight to its field of Opt; --family passes its validator only as 1 or 2,
// and -o is refused at parse time when given as an empty name.
void Declare(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_option("ROWS.csv", Opt.File, "the table rows");
  Sub.add_option("--family", Opt.Family, "the family of the table, 1 or 2")
      ->check(WholeNumber(1, 2));
  AddModeOption(Sub, Opt.Mode24);
  Sub.add_option("-o,--output", Opt.Output, "the table file to write")
      ->check(NotEmpty("a file name"));
}

// Family still 0 means --family was not given, because its validator lets only 1 or 2 through; the
// missing file is reported first, then family, then output.
void Check(TCliOptions& Opt) {
  if (Opt.File.empty()) Usage("build wants the file of table rows (ROWS.csv)");
  if (Opt.Family == 0) Usage("build wants --family 1 or --family 2");
  if (Opt.Output.empty()) Usage("build wants -o FILE.trr");
}

void Run(const TCliOptions& Opt, TConsole& Con, const TCliEnvironment&) {
  RunBuild(Opt, Con);
}

}  // namespace

// An offline entry: it names Run and leaves the last field null, so no transmitter job is
// prepared.
TCommandEntry BuildCommand() {
  return {"build", TCommand::Build, kOffline, Declare, Check, Run, nullptr};
}

}  // namespace qvcal::cli
