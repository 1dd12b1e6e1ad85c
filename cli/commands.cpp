#include "cli/commands.h"

#include "cli/cli_error.h"
#include "cli/cli_options.h"
#include "cli/command_table.h"
#include "cli/transmitter_command.h"
#include "journal/journal_file.h"
#include "journal/sql_connection.h"
#include "link/frame_trace.h"

namespace qvcal::cli {

int RunQvctl(const std::vector<std::string>& Args, TConsole& Con, const TCliEnvironment& Env) {
  // A script that asked for JSON reads its errors as JSON too, a wrong command line included.
  for (const std::string& arg : Args) {
    if (arg == "--json") Con.SetJsonMessages(true);
  }
  try {
    const TCliOptions opt = ParseCommandLine(Args);
    journal::SetStoreOverride(opt.Db);
    // A command line is readable by every account of the machine (the process list).
    if (journal::UrlWithoutPassword(opt.Db) != opt.Db) {
      Con.Error(
          "warning: the password in --db can be read by the machine's other users; keep it in "
          "a pgpass file (~/.pgpass, %APPDATA%\\postgresql\\pgpass.conf, or PGPASSFILE)");
    }
    // The trace ends (its queue written out) however the command ends.
    struct TTraceGuard {
      bool On = false;
      ~TTraceGuard() {
        if (On) TFrameTrace::Stop();
      }
    } traceGuard;
    if (!opt.Trace.empty()) {
      const std::string error = TFrameTrace::Start(opt.Trace);
      if (!error.empty()) throw TCliError(kExitUsage, error);
      traceGuard.On = true;
    }
    const TCommandEntry& entry = CommandEntry(opt.Command);
    if (entry.Flags & kNeedsTransmitter) return RunTransmitterCommand(entry, opt, Con, Env);
    entry.Run(opt, Con, Env);
    return kExitOk;
  } catch (const TCliError& e) {
    Con.Fail(e.Status(), e.what());
    return e.Status();
  } catch (const std::exception& e) {
    Con.Fail(kExitRefused, std::string("unexpected error: ") + e.what());
    return kExitRefused;
  }
}

}  // namespace qvcal::cli
