// qvctl calibrate ROWS.csv: each row's load brought on, its steady input code captured, then
// the table of the captured rows written as write does.
#include <CLI/CLI.hpp>

#include "cli/cli_sink.h"
#include "cli/file_io.h"
#include "cli/guided_commands.h"
#include "cli/guided_setup.h"
#include "cli/load_step.h"
#include "cli/option_checks.h"
#include "cli/subcommands/subcommands.h"
#include "cli/transmitter_command.h"

namespace qvcal::cli {

namespace {

void Declare(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_option("ROWS.csv", Opt.File, "the table rows (their input codes are captured)");
  DeclareGuidedOptions(Sub, Opt);
  Sub.add_option("-o,--output", Opt.Output, "the captured rows, as a ROWS.csv")
      ->check(NotEmpty("a file name"));
  AddTableWriteOptions(Sub, Opt);
}

void Check(TCliOptions& Opt) {
  if (Opt.File.empty()) Usage("calibrate wants the file of table rows (ROWS.csv)");
  ApplyProcedure(Opt);
  // The calibration's record and certificate belong to one transmitter, named by its serial.
  if (Opt.Serial.empty()) Usage("calibrate wants the transmitter's serial number (--serial SN)");
}

class TCalibrateJob : public TGuidedJob {
 public:
  TCalibrateJob(const TCliOptions& Opt, const TCliEnvironment& Env, TConsole& Con)
      : TGuidedJob(Opt) {
    // The temporary file is created now: a file that cannot be written costs no transmitter
    // time.
    if (!Opt.Output.empty()) Captured = BeginWrite(Opt.Output);
    OpenInputAndMeter(Opt, Env, Con);
  }
  void DescribeIn(journal::TJournalRecord& Record) const override {
    Record.Rows = JournalRows(Rows);
  }
  void Run(TTransmitterRun& R) override {
    TLoadBringer loads(R.Opt.OnLoad, Input.get(), R.Sink, R.Con, true,
                       "interrupted; nothing was written, the transmitter's table is as it was");
    RunCalibrate(R.Opt, R.Con, R.Session, Rows, loads, Captured.get(), *R.Record, Meter.get());
  }

 private:
  std::unique_ptr<TWholeFile> Captured;
};

}  // namespace

TCommandEntry CalibrateCommand() {
  return {"calibrate",
          TCommand::Calibrate,
          kNeedsTransmitter | kChangesTable,
          Declare,
          Check,
          nullptr,
          TGuidedJob::Prepare<TCalibrateJob>};
}

}  // namespace qvcal::cli
