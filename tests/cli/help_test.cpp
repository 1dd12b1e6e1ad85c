// The help texts come from the manual page docs/qvctl.md: every option qvctl declares is
// documented there, every option documented is declared, and "qvctl COMMAND --help" shows
// each of the command's options.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/cli_error.h"
#include "cli/cli_options.h"
#include "cli/command_table.h"
#include "cli/help_text.h"
#include "tests/cli/cli_test_util.h"

namespace qvcal::cli::test {
namespace {

// Linear search that returns true only when Name appears exactly as one of the entries.
bool Holds(const std::vector<std::string>& Names, const std::string& Name) {
  return std::find(Names.begin(), Names.end(), Name) != Names.end();
}

TEST(CliHelp, everyCommandsOptionsAreDocumentedAndShownByItsHelp) {
  for (const TCommandEntry& entry : CommandTable()) {
    const std::string name = entry.Name;
    const std::vector<std::string> declared = DeclaredOptions(name);
    const std::vector<std::string> documented = DocumentedOptions(name);
    // Both directions are checked, so an option that is declared but not documented, and one that
    // is documented but not declared, each fail on their own and name the command.
    for (const std::string& option : declared) {
      EXPECT_TRUE(Holds(documented, option))
          << option << " of " << name << " is not documented in docs/qvctl.md";
    }
    for (const std::string& option : documented) {
      EXPECT_TRUE(Holds(declared, option))
          << option << " is documented for " << name << " but qvctl does not take it";
    }

    const TRun help = RunCli({name, "--help"});
    EXPECT_EQ(help.Status, kExitOk) << name;
    // rfind with start position 0 can only match at the front, so this requires the output to
    // begin with the usage line; a match anywhere else gives npos, not 0.
    EXPECT_EQ(help.Out.rfind("Usage: qvctl " + name, 0), 0u) << help.Out;
    for (const std::string& option : declared) {
      // Each declared option only has to appear somewhere in the help output.
      EXPECT_NE(help.Out.find(option), std::string::npos) << name << " --help lacks " << option;
    }
    // The "help NAME" form must print exactly what "NAME --help" printed.
    EXPECT_EQ(RunCli({"help", name}).Out, help.Out);
  }
}

TEST(CliHelp, theGlobalOptionsAreDocumentedAndShownByTheHelp) {
  // The empty command name selects the global options, those read before any command.
  const std::vector<std::string> declared = DeclaredOptions("");
  const std::vector<std::string> documented = DocumentedOptions("");
  for (const std::string& option : declared) {
    EXPECT_TRUE(Holds(documented, option)) << option << " is not documented in docs/qvctl.md";
  }
  for (const std::string& option : documented) {
    // --version is the program's own, answered before the command line is read.
    if (option == "--version") continue;
    EXPECT_TRUE(Holds(declared, option)) << option << " is documented but qvctl does not take it";
  }

  const TRun help = RunCli({"--help"});
  EXPECT_EQ(help.Out.rfind("Usage: qvctl", 0), 0u) << help.Out;
  for (const std::string& option : declared) {
    EXPECT_NE(help.Out.find(option), std::string::npos) << "--help lacks " << option;
  }
  for (const TCommandEntry& entry : CommandTable()) {
    // Each command must appear in the global help as two spaces followed by "qvctl" and its name.
    EXPECT_NE(help.Out.find(std::string("  qvctl ") + entry.Name), std::string::npos)
        << "--help does not list " << entry.Name;
  }
}

}  // namespace
}  // namespace qvcal::cli::test
