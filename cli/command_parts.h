// The commands behind RunQvctl, one function each; they throw TCliError for every failure.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/rows_file.h"
#include "cli/trr_file.h"

namespace qvcal::cli {

class TDeviceSession;

// Without a transmitter (offline_commands.cpp).
void RunPorts(const TCliOptions& Opt, TConsole& Con, const TCliEnvironment& Env);
void RunBuild(const TCliOptions& Opt, TConsole& Con);
void RunDump(const TCliOptions& Opt, TConsole& Con);

// With a connected transmitter (device_commands.cpp). Every file argument has been checked
// before the search began; the session is connected.
void RunDetect(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session);
void RunMonitor(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session);
void RunCode(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session);
void RunZero(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session);
void RunErase(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session);
// Table transfers (table_commands.cpp).
void RunWrite(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
              const std::vector<TRow>& Rows);
void RunSave(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session);
void RunLoad(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session, const TTrrFile& File);

// Output of a line in the chosen form.
inline std::string JsonBool(bool Value) {
  return Value ? "true" : "false";
}

}  // namespace qvcal::cli
