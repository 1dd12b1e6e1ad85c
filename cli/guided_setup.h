// What calibrate and verify share on the command line: the options of the steady rule and of
// bringing the loads, the rows file, and where the operator's answers come from.
#pragma once

#include <memory>
#include <vector>

#include "cal/procedure.h"
#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/guided_commands.h"
#include "cli/operator_input.h"
#include "cli/rows_file.h"
#include "cli/transmitter_command.h"

namespace CLI {
class App;
}

namespace qvcal::cli {

// --mode, --on-load, --readings, --spread, --interval-ms, --settle-timeout-s, --meter,
// --meter-cmd, --meter-timeout-s, --procedure, --preload, --dwell-s.
void DeclareGuidedOptions(CLI::App& Sub, TCliOptions& Opt);
// The procedure's own options: --preload, --dwell-s and the steady rule's.
void DeclareProcedureOptions(CLI::App& Sub, TCliOptions& Opt);

// --procedure NAME: the kept procedure fills every option of it that the command line left
// unset. Throws TCliError(kExitUsage) for a procedure that cannot be had.
void ApplyProcedure(TCliOptions& Opt);
// The record store, where procedures are kept. Throws TCliError(kExitUsage) when the records
// are off or the store cannot be opened.
std::unique_ptr<journal::TRecordStore> ProcedureStore();
// The procedure a run follows, as its record states it.
cal::TProcedure ProcedureOf(const TCliOptions& Opt);

// The reference meter of --meter or --meter-cmd, opened and identified now, before the
// transmitter is touched, and matched against the register of instruments; null without
// either option. Throws TCliError.
std::unique_ptr<TReferenceMeter> GuidedMeter(const TCliOptions& Opt, TConsole& Con);

// The rows of Opt.File without their input codes (what calibrate captures afresh and what
// verify does not use); throws TCliError(kExitUsage).
std::vector<TRow> GuidedRows(const TCliOptions& Opt);

// Without --on-load the operator is asked: the environment's stream, else the terminal; null
// with --on-load. Throws TCliError(kExitUsage) when there is nobody to ask.
std::unique_ptr<TOperatorInput> GuidedOperatorInput(const TCliOptions& Opt,
                                                    const TCliEnvironment& Env);

// The job of calibrate and verify: the rows read when the command is prepared, and the
// operator's answers and the reference meter reached before the transmitter is searched (a run
// without its reference does not start).
class TGuidedJob : public TTransmitterJob {
 public:
  TOperatorInput* OperatorInput() override { return Input.get(); }

  // The command's Prepare for a job made as TJob(Opt, Env, Con).
  template <class TJob>
  static std::unique_ptr<TTransmitterJob> Prepare(const TCliOptions& Opt, TConsole& Con,
                                                  const TCliEnvironment& Env) {
    return std::make_unique<TJob>(Opt, Env, Con);
  }

 protected:
  explicit TGuidedJob(const TCliOptions& Opt) : Rows(GuidedRows(Opt)) {}
  // Once the rows are checked.
  void OpenInputAndMeter(const TCliOptions& Opt, const TCliEnvironment& Env, TConsole& Con) {
    Input = GuidedOperatorInput(Opt, Env);
    Meter = GuidedMeter(Opt, Con);
  }

  std::vector<TRow> Rows;
  std::unique_ptr<TOperatorInput> Input;
  std::unique_ptr<TReferenceMeter> Meter;
};

}  // namespace qvcal::cli
