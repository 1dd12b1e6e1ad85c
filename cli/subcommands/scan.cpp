// qvctl scan [PORT...]: every candidate port (or those named) probed at once.
#include <CLI/CLI.hpp>

#include "cli/scan_command.h"
#include "cli/subcommands/subcommands.h"

namespace qvcal::cli {

namespace {

void Declare(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_option("PORT", Opt.ScanPorts, "the ports to probe (none: the port lists)");
}

}  // namespace

TCommandEntry ScanCommand() {
  return {"scan", TCommand::Scan, kOffline, Declare, nullptr, RunScan, nullptr};
}

}  // namespace qvcal::cli
