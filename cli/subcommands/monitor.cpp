// qvctl monitor [--count N] [--mode 0-24|4-20] [--interval-ms MS]: the live output current.
#include <CLI/CLI.hpp>

#include "cli/device_commands.h"
#include "cli/option_checks.h"
#include "cli/subcommands/subcommands.h"
#include "cli/transmitter_command.h"

namespace qvcal::cli {

namespace {

// --count accepts 1 to 1000000000 and --interval-ms accepts 0 to 3600000, which is one hour, with
// 0 allowed; an option left out keeps Opt's value.
void Declare(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_option("--count", Opt.Count, "readings before it ends")
      ->check(WholeNumber(1, 1000000000L));
  AddModeOption(Sub, Opt.Mode24);
  Sub.add_option("--interval-ms", Opt.IntervalMs, "at most one line every MS ms")
      ->check(WholeNumber(0, 3600000L));
}

}  // namespace

// No Check or Run is given; SessionJob<RunMonitor> supplies the transmitter job.
TCommandEntry MonitorCommand() {
  return {"monitor", TCommand::Monitor, kNeedsTransmitter,     Declare,
          nullptr,   nullptr,           SessionJob<RunMonitor>};
}

}  // namespace qvcal::cli
