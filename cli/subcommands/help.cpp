// qvctl help [COMMAND]: the reference of qvctl or of one command.
#include <CLI/CLI.hpp>

#include "cli/cli_options.h"
#include "cli/help_text.h"
#include "cli/option_checks.h"
#include "cli/subcommands/subcommands.h"

namespace qvcal::cli {

namespace {

void Declare(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_option("COMMAND", Opt.HelpTopic, "the command to describe");
}

// An empty topic is accepted and asks for qvctl's own reference; a given topic is refused only
// when FindCommand knows no command by that name.
void Check(TCliOptions& Opt) {
  if (!Opt.HelpTopic.empty() && !FindCommand(Opt.HelpTopic)) {
    Usage("unknown command '" + Opt.HelpTopic + "'");
  }
}

void Run(const TCliOptions& Opt, TConsole& Con, const TCliEnvironment&) {
  std::string text = HelpText(Opt.HelpTopic);
  // Only one trailing newline is dropped: "text\n" prints as "text", while "text\n\n" keeps one.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  Con.Print(text);
}

}  // namespace

TCommandEntry HelpCommand() {
  return {"help", TCommand::Help, kOffline, Declare, Check, Run, nullptr};
}

}  // namespace qvcal::cli
