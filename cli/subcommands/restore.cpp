// qvctl restore ID [--before]: the table of a journal record back into a transmitter.
#include <CLI/CLI.hpp>

#include "cli/journal_commands.h"
#include "cli/option_checks.h"
#include "cli/subcommands/subcommands.h"
#include "cli/table_commands.h"
#include "cli/transmitter_command.h"
#include "journal/record_store.h"

namespace qvcal::cli {

namespace {

void Declare(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_option("ID", Opt.RecordId, "the journal record");
  Sub.add_flag("--before", Opt.RestoreBefore,
               "the table the transmitter held before that record's operation");
  AddTableWriteOptions(Sub, Opt);
  Sub.add_flag("--force", Opt.Force, "restore a record of another transmitter's serial");
}

void Check(TCliOptions& Opt) {
  if (Opt.RecordId.empty()) Usage("restore wants the id of a journal record (see qvctl journal)");
}

// One transmitter's table is never written into another unnoticed: a record that names a
// serial goes back only into the transmitter the operator names with the same serial.
void RequireSameTransmitter(const TCliOptions& Opt, const journal::TJson& Record) {
  const std::string recorded = journal::TextField(Record, "serial");
  if (recorded.empty() || Opt.Force || Opt.Serial == recorded) return;
  const std::string id = journal::TextField(Record, "id");
  if (Opt.Serial.empty()) {
    Usage("record " + id + " is of transmitter " + recorded + ": give --serial " + recorded +
          " to restore it into that transmitter (--force restores it into another)");
  }
  Usage("record " + id + " is of transmitter " + recorded + ", not " + Opt.Serial +
        ": nothing was written (--force restores it into another)");
}

class TRestoreJob : public TTransmitterJob {
 public:
  TRestoreJob(const TCliOptions& Opt, TConsole& Con)
      : Record(FindRecord(Opt.RecordId, Opt.RestoreBefore, Con)) {
    RequireSameTransmitter(Opt, Record);
  }
  void Run(TTransmitterRun& R) override { RunRestore(R.Opt, R.Con, R.Session, Record, *R.Record); }

 private:
  journal::TJson Record;
};

std::unique_ptr<TTransmitterJob> Prepare(const TCliOptions& Opt, TConsole& Con,
                                         const TCliEnvironment&) {
  return std::make_unique<TRestoreJob>(Opt, Con);
}

}  // namespace

TCommandEntry RestoreCommand() {
  return {"restore", TCommand::Restore, kNeedsTransmitter | kChangesTable, Declare, Check, nullptr,
          Prepare};
}

}  // namespace qvcal::cli
