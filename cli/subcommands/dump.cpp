// qvctl dump FILE.trr [--csv]: what a table file holds, its check verified.
#include <CLI/CLI.hpp>

#include "cli/offline_commands.h"
#include "cli/option_checks.h"
#include "cli/subcommands/subcommands.h"

namespace qvcal::cli {

namespace {

void Declare(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_option("FILE.trr", Opt.File, "the table file");
  Sub.add_flag("--csv", Opt.Csv, "input_code,output_code lines")
      ->excludes(Sub.get_parent()->get_option("--json"));
}

void Check(TCliOptions& Opt) {
  if (Opt.File.empty()) Usage("dump wants a table file (FILE.trr)");
}

void Run(const TCliOptions& Opt, TConsole& Con, const TCliEnvironment&) {
  RunDump(Opt, Con);
}

}  // namespace

TCommandEntry DumpCommand() {
  return {"dump", TCommand::Dump, kOffline, Declare, Check, Run, nullptr};
}

}  // namespace qvcal::cli
