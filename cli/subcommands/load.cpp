// qvctl load FILE.trr [--force] [--no-readback]: a table file into the transmitter.
#include <CLI/CLI.hpp>

#include "cli/cli_error.h"
#include "cli/option_checks.h"
#include "cli/subcommands/subcommands.h"
#include "cli/table_commands.h"
#include "cli/transmitter_command.h"
#include "cli/trr_file.h"

namespace qvcal::cli {

namespace {

void Declare(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_option("FILE.trr", Opt.File, "the table file");
  Sub.add_flag("--force", Opt.Force, "load even a file whose checksum or CRC is wrong");
  AddTableWriteOptions(Sub, Opt);
}

void Check(TCliOptions& Opt) {
  if (Opt.File.empty()) Usage("load wants a table file (FILE.trr)");
}

class TLoadJob : public TTransmitterJob {
 public:
  explicit TLoadJob(const TCliOptions& Opt) : File(ReadTrrFile(Opt.File)) {
    // Refused before the search, so that a damaged file costs no transmitter time.
    RequireLoadableFile(Opt, File);
  }
  void Run(TTransmitterRun& R) override { RunLoad(R.Opt, R.Con, R.Session, File, *R.Record); }

 private:
  TTrrFile File;
};

std::unique_ptr<TTransmitterJob> Prepare(const TCliOptions& Opt, TConsole&,
                                         const TCliEnvironment&) {
  return std::make_unique<TLoadJob>(Opt);
}

}  // namespace

TCommandEntry LoadCommand() {
  return {"load",  TCommand::Load, kNeedsTransmitter | kChangesTable, Declare, Check,
          nullptr, Prepare};
}

}  // namespace qvcal::cli
