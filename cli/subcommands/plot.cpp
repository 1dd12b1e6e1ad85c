// qvctl plot FILE.trr [--mode 0-24|4-20] -o FILE.svg: the transfer curve of a table file.
#include <CLI/CLI.hpp>

#include "cli/option_checks.h"
#include "cli/report_commands.h"
#include "cli/subcommands/subcommands.h"

namespace qvcal::cli {

namespace {

void Declare(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_option("FILE.trr", Opt.File, "the table file");
  AddModeOption(Sub, Opt.Mode24);
  Sub.add_option("-o,--output", Opt.Output, "the picture to write")->check(NotEmpty("a file name"));
}

void Check(TCliOptions& Opt) {
  if (Opt.File.empty()) Usage("plot wants a table file (FILE.trr)");
  if (Opt.Output.empty()) Usage("plot wants -o FILE.svg");
}

void Run(const TCliOptions& Opt, TConsole& Con, const TCliEnvironment&) {
  RunPlot(Opt, Con);
}

}  // namespace

TCommandEntry PlotCommand() {
  return {"plot", TCommand::Plot, kOffline, Declare, Check, Run, nullptr};
}

}  // namespace qvcal::cli
