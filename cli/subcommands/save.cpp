// qvctl save FILE.trr: the transmitter's table into a file.
#include <CLI/CLI.hpp>

#include "cli/file_io.h"
#include "cli/option_checks.h"
#include "cli/subcommands/subcommands.h"
#include "cli/table_commands.h"
#include "cli/transmitter_command.h"

namespace qvcal::cli {

namespace {

void Declare(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_option("FILE.trr", Opt.File, "the table file to write");
}

void Check(TCliOptions& Opt) {
  if (Opt.File.empty()) Usage("save wants a table file (FILE.trr)");
}

class TSaveJob : public TTransmitterJob {
 public:
  // The temporary file is created now: a file that cannot be written costs no transmitter time.
  explicit TSaveJob(const TCliOptions& Opt) : SaveTo(BeginWrite(Opt.File)) {}
  void Run(TTransmitterRun& R) override { RunSave(R.Opt, R.Con, R.Session, *SaveTo); }

 private:
  std::unique_ptr<TWholeFile> SaveTo;
};

std::unique_ptr<TTransmitterJob> Prepare(const TCliOptions& Opt, TConsole&,
                                         const TCliEnvironment&) {
  return std::make_unique<TSaveJob>(Opt);
}

}  // namespace

TCommandEntry SaveCommand() {
  return {"save", TCommand::Save, kNeedsTransmitter, Declare, Check, nullptr, Prepare};
}

}  // namespace qvcal::cli
