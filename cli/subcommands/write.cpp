// qvctl write ROWS.csv [--mode 0-24|4-20] [--no-readback]: the table of rows into the
// transmitter.
#include <CLI/CLI.hpp>

#include "cli/option_checks.h"
#include "cli/rows_file.h"
#include "cli/subcommands/subcommands.h"
#include "cli/table_commands.h"
#include "cli/transmitter_command.h"

namespace qvcal::cli {

namespace {

void Declare(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_option("ROWS.csv", Opt.File, "the table rows");
  AddModeOption(Sub, Opt.Mode24);
  AddTableWriteOptions(Sub, Opt);
}

void Check(TCliOptions& Opt) {
  if (Opt.File.empty()) Usage("write wants the file of table rows (ROWS.csv)");
}

class TWriteJob : public TTransmitterJob {
 public:
  explicit TWriteJob(const TCliOptions& Opt) : Rows(ReadRowsFile(Opt.File)) {
    // Without a ticked row the window would send the transmitter's own table back; load is the
    // way to send a file's table as it is.
    RequireTickedRow(Rows, Opt.File);
  }
  void DescribeIn(journal::TJournalRecord& Record) const override {
    Record.Rows = JournalRows(Rows);
  }
  void Run(TTransmitterRun& R) override { RunWrite(R.Opt, R.Con, R.Session, Rows, *R.Record); }

 private:
  std::vector<TRow> Rows;
};

std::unique_ptr<TTransmitterJob> Prepare(const TCliOptions& Opt, TConsole&,
                                         const TCliEnvironment&) {
  return std::make_unique<TWriteJob>(Opt);
}

}  // namespace

TCommandEntry WriteCommand() {
  return {"write", TCommand::Write, kNeedsTransmitter | kChangesTable, Declare, Check,
          nullptr, Prepare};
}

}  // namespace qvcal::cli
