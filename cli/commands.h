// qvctl's commands as a function, so that the program and the tests run the same code.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "cli/console.h"
#include "discovery/protocol_determinate.h"

namespace qvcal::cli {

struct TCliEnvironment {
  // Where discovery and "ports" take the candidate ports from; empty functions: the serial
  // port's own lists (the port folder and the kernel's serial devices, then /dev).
  TPortLists Lists;
  // Ctrl-C ends monitor cleanly and stops a search (the program sets it; in-process callers
  // usually leave the process's signals alone).
  bool HandleInterrupts = false;
  // The operator's answers for calibrate and verify without --on-load (tests give them here);
  // null: standard input, when it is a terminal.
  std::istream* OperatorInput = nullptr;
};

// Runs one command line (without the program name); returns the exit status (cli_error.h).
// Results go to Con's output stream, messages to its error stream.
int RunQvctl(const std::vector<std::string>& Args, TConsole& Con, const TCliEnvironment& Env = {});

}  // namespace qvcal::cli
