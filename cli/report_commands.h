// qvctl report (the printable calibration report from the journal) and qvctl plot (a table
// file's transfer curve as an SVG picture).
#pragma once

#include "cli/cli_options.h"
#include "cli/console.h"

namespace qvcal::cli {

void RunReport(const TCliOptions& Opt, TConsole& Con);
void RunPlot(const TCliOptions& Opt, TConsole& Con);

}  // namespace qvcal::cli
