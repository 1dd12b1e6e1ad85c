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

}  // namespace qvcal::cli
