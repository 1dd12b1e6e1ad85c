// How qvctl runs a command that needs a transmitter: the command's own checks of what it reads
// and writes come first (a mistyped file name fails at once, never after a table went out),
// then the port is checked and the transmitter searched for, then the command runs; commands
// that change the table are recorded in the journal whatever their outcome.
#pragma once

#include <memory>
#include <vector>

#include "cli/cli_options.h"
#include "cli/command_table.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/rows_file.h"
#include "journal/journal_record.h"

namespace qvcal::cli {

class TCliSink;
class TDeviceSession;
class TOperatorInput;

// What a prepared command gets once the transmitter is found.
struct TTransmitterRun {
  const TCliOptions& Opt;
  TConsole& Con;
  TCliSink& Sink;
  TDeviceSession& Session;
  // The journal record of a command that changes the table (kChangesTable), else null.
  journal::TJournalRecord* Record;
};

// A command with a transmitter after its checks (its files read, its outputs begun).
class TTransmitterJob {
 public:
  virtual ~TTransmitterJob() = default;
  // The operator's answers, which Ctrl-C must wake; null when the command asks nothing.
  virtual TOperatorInput* OperatorInput() { return nullptr; }
  // What the journal record holds of the command before it runs (the table rows).
  virtual void DescribeIn(journal::TJournalRecord& /*Record*/) const {}
  virtual void Run(TTransmitterRun& Run) = 0;
};

// A job that runs a command's function on the session, with the record of a command that
// changes the table.
template <void (*Fn)(const TCliOptions&, TConsole&, TDeviceSession&)>
std::unique_ptr<TTransmitterJob> SessionJob(const TCliOptions&, TConsole&, const TCliEnvironment&) {
  struct TJob : TTransmitterJob {
    void Run(TTransmitterRun& R) override { Fn(R.Opt, R.Con, R.Session); }
  };
  return std::make_unique<TJob>();
}
template <void (*Fn)(const TCliOptions&, TConsole&, TDeviceSession&, journal::TJournalRecord&)>
std::unique_ptr<TTransmitterJob> RecordedJob(const TCliOptions&, TConsole&,
                                             const TCliEnvironment&) {
  struct TJob : TTransmitterJob {
    void Run(TTransmitterRun& R) override { Fn(R.Opt, R.Con, R.Session, *R.Record); }
  };
  return std::make_unique<TJob>();
}

// Runs Entry's command as described above; throws TCliError.
int RunTransmitterCommand(const TCommandEntry& Entry, const TCliOptions& Opt, TConsole& Con,
                          const TCliEnvironment& Env);

// The rows as the journal keeps them (an unticked row with input code 0).
std::vector<journal::TJournalRow> JournalRows(const std::vector<TRow>& Rows);

}  // namespace qvcal::cli
