// qvctl's help texts. They are made at build time from the manual page docs/qvctl.md (its
// synopsis, options and the section of each command), the same page the manual page qvctl(1)
// is made from.
#pragma once

#include <string>
#include <vector>

namespace qvcal::cli {

// "qvctl --help" for an empty Command, else "qvctl COMMAND --help".
std::string HelpText(const std::string& Command = "");

// The option names ("--mode", "-o") that the page documents for Command, or for every command
// when Command is empty.
std::vector<std::string> DocumentedOptions(const std::string& Command);

}  // namespace qvcal::cli
