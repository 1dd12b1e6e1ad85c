/*
 * Serves help text and documented option names from the generated command table. A command not in
 * the table gets the general help, but its option list is empty.
 */
#include "cli/help_text.h"

#include <sstream>

#include "qvctl_help.h"  // generated from docs/qvctl.md

namespace qvcal::cli {

namespace {

const generated::TCommandHelp* CommandHelp(const std::string& Command) {
  for (const auto& help : generated::kCommandHelp) {
    if (Command == help.Name) return &help;
  }
  return nullptr;
}

}  // namespace

std::string HelpText(const std::string& Command) {
  const generated::TCommandHelp* help = CommandHelp(Command);
  return help ? help->Text : generated::kHelp;
}

std::vector<std::string> DocumentedOptions(const std::string& Command) {
  const generated::TCommandHelp* help = CommandHelp(Command);
  // An empty command asks for the global options. An unknown one yields nothing rather than
  // falling back to them.
  if (!Command.empty() && !help) return {};
  std::istringstream names(help ? help->Options : generated::kGlobalOptions);
  std::vector<std::string> out;
  // Option names are stored separated by whitespace.
  for (std::string name; names >> name;) out.push_back(name);
  return out;
}

}  // namespace qvcal::cli
