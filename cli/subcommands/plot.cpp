// qvctl plot FILE.trr [--mode 0-24|4-20] -o FILE.svg|FILE.pdf: the transfer curve of a table
// file.
#include <CLI/CLI.hpp>
#include <cctype>
#include <string>

#include "certificate/certificate_issue.h"
#include "cli/option_checks.h"
#include "cli/report_commands.h"
#include "cli/subcommands/subcommands.h"

namespace qvcal::cli {

namespace {

void Declare(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_option("FILE.trr", Opt.File, "the table file");
  AddModeOption(Sub, Opt.Mode24);
  Sub.add_option("-o,--output", Opt.Output, "the picture to write: FILE.svg or FILE.pdf")
      ->check(NotEmpty("a file name"));
}

// Whether Name ends in ".svg", in any case.
bool IsSvgName(const std::string& Name) {
  if (Name.size() < 4) return false;
  std::string ext = Name.substr(Name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".svg";
}

void Check(TCliOptions& Opt) {
  if (Opt.File.empty()) Usage("plot wants a table file (FILE.trr)");
  if (Opt.Output.empty()) Usage("plot wants -o FILE.svg or -o FILE.pdf");
  // A picture is never written under another format's name (an SVG called x.png, say).
  if (!IsSvgName(Opt.Output) &&
      certificate::FormatOfPath(Opt.Output) != certificate::TCertificateFormat::Pdf) {
    Usage("plot writes SVG (-o FILE.svg) or PDF (-o FILE.pdf), not '" + Opt.Output + "'");
  }
}

void Run(const TCliOptions& Opt, TConsole& Con, const TCliEnvironment&) {
  RunPlot(Opt, Con);
}

}  // namespace

TCommandEntry PlotCommand() {
  return {"plot", TCommand::Plot, kOffline, Declare, Check, Run, nullptr};
}

}  // namespace qvcal::cli
