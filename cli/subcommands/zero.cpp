// qvctl zero set|reset (first family) and zero correct --code N (second family).
#include <CLI/CLI.hpp>

#include "cli/device_commands.h"
#include "cli/option_checks.h"
#include "cli/subcommands/subcommands.h"
#include "cli/transmitter_command.h"

namespace qvcal::cli {

namespace {

void Declare(CLI::App& Sub, TCliOptions& Opt) {
  // The action word is parsed into Opt.File and moved into Opt.Zero by Check, which then empties
  // File.
  Sub.add_option("ACTION", Opt.File, "set, reset or correct");
  Sub.add_option("--code", Opt.ZeroCode, "zero correct: the input code of the 4 mA point")
      ->check(WholeNumber(0, 65535));
  AddTableChangeOptions(Sub, Opt);
}

// Maps the action word onto Opt.Zero; any other word, or none, stops with a usage message.
void Check(TCliOptions& Opt) {
  if (Opt.File.empty()) Usage("zero wants set, reset or correct");
  if (Opt.File == "set") {
    Opt.Zero = TZeroAction::Set;
  } else if (Opt.File == "reset") {
    Opt.Zero = TZeroAction::Reset;
  } else if (Opt.File == "correct") {
    Opt.Zero = TZeroAction::Correct;
  } else {
    Usage("zero wants set, reset or correct, not '" + Opt.File + "'");
  }
  Opt.File.clear();
  // --code must be given for correct and must be absent for set and reset.
  if (Opt.Zero == TZeroAction::Correct && !Opt.ZeroCode) {
    Usage("zero correct wants --code N (the input code of the 4 mA point)");
  }
  if (Opt.Zero != TZeroAction::Correct && Opt.ZeroCode)
    Usage("--code applies to zero correct only");
}

}  // namespace

// The kChangesTable flag makes the run record a journal entry and keep the table found before.
TCommandEntry ZeroCommand() {
  return {"zero",  TCommand::Zero,      kNeedsTransmitter | kChangesTable, Declare, Check,
          nullptr, RecordedJob<RunZero>};
}

}  // namespace qvcal::cli
