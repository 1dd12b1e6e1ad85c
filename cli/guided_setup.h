// What calibrate and verify share on the command line: the options of the steady rule and of
// bringing the loads, the rows file, and where the operator's answers come from.
#pragma once

#include <memory>
#include <vector>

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
// --meter-cmd, --meter-timeout-s.
void DeclareGuidedOptions(CLI::App& Sub, TCliOptions& Opt);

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
