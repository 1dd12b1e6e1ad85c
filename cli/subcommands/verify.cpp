// qvctl verify ROWS.csv --tolerance PCT: up the rows and back down, each steady output current
// compared with the row's; the verdict is recorded in the journal.
#include <CLI/CLI.hpp>
#include <chrono>

#include "cal/verification.h"
#include "cli/cli_error.h"
#include "cli/cli_sink.h"
#include "cli/guided_commands.h"
#include "cli/guided_setup.h"
#include "cli/journal_commands.h"
#include "cli/load_step.h"
#include "cli/option_checks.h"
#include "cli/subcommands/subcommands.h"
#include "cli/transmitter_command.h"

namespace qvcal::cli {

namespace {

void Declare(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_option("ROWS.csv", Opt.File, "the rows to verify");
  Sub.add_option("--tolerance", Opt.TolerancePct, "the tolerance in % of span")
      ->check(RealNumber(0, 100, "a tolerance in % of span, 0..100"));
  Sub.add_option("--cycles", Opt.Cycles, "up and down this many times")->check(WholeNumber(1, 100));
  Sub.add_flag("--as-found", Opt.AsFound, "a run before adjustment (otherwise as-left)");
  DeclareGuidedOptions(Sub, Opt);
  AddIdentityOptions(Sub, Opt);
}

void Check(TCliOptions& Opt) {
  if (Opt.File.empty()) Usage("verify wants the file of table rows (ROWS.csv)");
  if (!Opt.TolerancePct) Usage("verify wants --tolerance PCT (in % of span)");
  ApplyProcedure(Opt);
  // The as-found and as-left runs pair with the calibration by the transmitter's serial.
  if (Opt.Serial.empty()) Usage("verify wants the transmitter's serial number (--serial SN)");
}

class TVerifyJob : public TGuidedJob {
 public:
  TVerifyJob(const TCliOptions& Opt, const TCliEnvironment& Env, TConsole& Con) : TGuidedJob(Opt) {
    if (!(cal::RowsSpanMa(Rows) > 0)) {
      throw TCliError(kExitUsage, Opt.File +
                                      ": the first and the last row have the same current, so "
                                      "there is no span to judge errors against");
    }
    OpenInputAndMeter(Opt, Env, Con);
  }
  void Run(TTransmitterRun& R) override {
    TLoadBringer loads(R.Opt.OnLoad, Input.get(), R.Sink, R.Con, false, "interrupted; no verdict");
    // A verdict, pass or fail, is recorded; a run stopped before it has nothing to show.
    journal::TJournalRecord rec = BeginRecord(R.Opt, R.Session);
    const auto started = std::chrono::steady_clock::now();
    const auto record = [&] {
      if (!rec.Done) return;
      rec.DurationS =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      AppendToJournal(rec, R.Con);
    };
    try {
      RunVerify(R.Opt, R.Con, R.Session, Rows, loads, rec, Meter.get());
    } catch (const TCliError&) {
      record();
      throw;
    }
    record();
  }
};

}  // namespace

TCommandEntry VerifyCommand() {
  return {"verify",
          TCommand::Verify,
          kNeedsTransmitter,
          Declare,
          Check,
          nullptr,
          TGuidedJob::Prepare<TVerifyJob>};
}

}  // namespace qvcal::cli
