// qvctl scan: every candidate port probed at once, each with what answers on it. For service
// work on PCs with several benches.
#pragma once

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/console.h"

namespace qvcal::cli {

// Throws TCliError(kExitNoDevice) when interrupted before every port was settled.
void RunScan(const TCliOptions& Opt, TConsole& Con, const TCliEnvironment& Env);

}  // namespace qvcal::cli
