// qvctl: the command-line companion of the calibration window (see "qvctl --help").
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/terminal.h"
#include "cli/utf8_process.h"
#include "qvcal_version.h"

// --version is recognised only as the sole argument; along with other arguments it goes to
// RunQvctl like any other option.
int main(int argc, char** argv) {
  qvcal::cli::UseUtf8Console();
  const std::vector<std::string> args = qvcal::cli::Utf8Arguments(argc, argv);
  if (args.size() == 1 && args.front() == "--version") {
    std::cout << "qvctl " QVCAL_VERSION "\n";
    return 0;
  }
  qvcal::cli::TConsole console(std::cout, std::cerr, qvcal::cli::StderrIsTerminal());
  qvcal::cli::TCliEnvironment env;
  // The console is told whether standard error is a terminal, and this process handles interrupts
  // itself.
  env.HandleInterrupts = true;
  return qvcal::cli::RunQvctl(args, console, env);
}
