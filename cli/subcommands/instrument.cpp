// qvctl instrument add|list|import: the register of reference instruments in the records'
// store (name, kind, model, serial, certificate, issuer, due date).
#include <CLI/CLI.hpp>

#include "cli/journal_commands.h"
#include "cli/option_checks.h"
#include "cli/subcommands/subcommands.h"

namespace qvcal::cli {

namespace {

// NAME carries two meanings: for add it is the instrument's name, and for import it is the file to
// read.
void Declare(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_option("ACTION", Opt.InstrumentAction, "add, list or import")
      ->check(CLI::IsMember({"add", "list", "import"}));
  Sub.add_option("NAME", Opt.InstrumentName, "add: the instrument's name; import: the file");
  Sub.add_option("--kind", Opt.Kind, "what it is: current_meter, force_machine, ...");
  Sub.add_option("--model", Opt.Model, "its model");
  Sub.add_option("--serial", Opt.Serial, "its serial number");
  Sub.add_option("--certificate", Opt.Certificate, "its calibration certificate");
  Sub.add_option("--issuer", Opt.Issuer, "who issued that certificate");
  Sub.add_option("--due", Opt.Due, "the certificate's due date, YYYY-MM-DD")
      ->check(CLI::Validator(
          [](const std::string& Value) {
            return IsIsoDate(Value) ? std::string() : "a date YYYY-MM-DD";
          },
          "YYYY-MM-DD"));
}

// Checked in this order: an action must be given; every action but list needs NAME, and the
// message names what is missing (for example, "instrument import" alone gives "instrument import
// wants a file"); add also needs --due.
void Check(TCliOptions& Opt) {
  if (Opt.InstrumentAction.empty()) Usage("instrument wants add, list or import");
  if (Opt.InstrumentAction != "list" && Opt.InstrumentName.empty()) {
    Usage("instrument " + Opt.InstrumentAction +
          (Opt.InstrumentAction == "add" ? " wants the instrument's name" : " wants a file"));
  }
  if (Opt.InstrumentAction == "add" && Opt.Due.empty()) {
    Usage("instrument add wants the due date of its certificate (--due YYYY-MM-DD)");
  }
}

// All the work is in RunInstrument; the environment is not used.
void Run(const TCliOptions& Opt, TConsole& Con, const TCliEnvironment&) {
  RunInstrument(Opt, Con);
}

}  // namespace

TCommandEntry InstrumentCommand() {
  return {"instrument", TCommand::Instrument, kOffline, Declare, Check, Run, nullptr};
}

}  // namespace qvcal::cli
