// Bringing a row's load on, for calibrate and verify: a command of the bench's own
// (--on-load CMD, "{load}" in it replaced by the row's load), or the operator at a terminal,
// who applies the load and presses Enter.
//
// The load put into the command is a number that qvctl formats itself (digits, an optional
// "-" and ".", the shortest text that reads back as the row's load), never text taken from a
// file, so nothing the shell would interpret can reach it.
#pragma once

#include <string>

#include "cal/load_command.h"
#include "cli/cli_sink.h"
#include "cli/console.h"
#include "cli/operator_input.h"

namespace qvcal::cli {

using cal::FillLoad;
using cal::FormatNumber;

struct TLoadStep {
  int Row = 0;
  double LoadTf = 0;
  double CurrentMa = 0;
  std::string Where;  // how the prompt names the step: "row 2 of 5", "cycle 1 down, row 3"
};

enum class TLoadOutcome { Applied, Skipped };

class TLoadBringer {
 public:
  // OnLoad empty: ask on Input (which must then be given). AllowSkip: the prompt offers to skip
  // the row. InterruptedText: the message of Ctrl-C or a stop asked for at the prompt.
  TLoadBringer(std::string OnLoad, TOperatorInput* Input, TCliSink& Sink, TConsole& Con,
               bool AllowSkip, std::string InterruptedText);

  // Throws TCliError: kExitNoDevice with InterruptedText for Ctrl-C (also while the command
  // runs: it is asked to stop and waited for) or "q" at the prompt or the end of its input;
  // kExitUsage for a command that could not start or did not end with status 0.
  TLoadOutcome Bring(const TLoadStep& Step);

 private:
  TLoadOutcome RunCommand(const TLoadStep& Step);
  TLoadOutcome AskOperator(const TLoadStep& Step);
  [[noreturn]] void Interrupted();

  std::string OnLoad;
  TOperatorInput* Input;
  TCliSink& Sink;
  TConsole& Con;
  bool AllowSkip;
  std::string InterruptedText;
};

}  // namespace qvcal::cli
