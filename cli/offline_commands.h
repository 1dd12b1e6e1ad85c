// Commands that need no transmitter: ports (lists only, opens nothing), build and dump. Each
// throws TCliError for every failure.
#pragma once

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/console.h"

namespace qvcal::cli {

void RunPorts(const TCliOptions& Opt, TConsole& Con, const TCliEnvironment& Env);
void RunBuild(const TCliOptions& Opt, TConsole& Con);
void RunDump(const TCliOptions& Opt, TConsole& Con);

}  // namespace qvcal::cli
