// Device commands besides the table transfers, on a connected session. Each throws TCliError
// for every failure.
#pragma once

#include "cli/cli_options.h"
#include "cli/console.h"

namespace qvcal::cli {

class TDeviceSession;

void RunDetect(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session);
void RunMonitor(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session);
void RunCode(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session);
void RunZero(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session);
void RunErase(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session);

}  // namespace qvcal::cli
