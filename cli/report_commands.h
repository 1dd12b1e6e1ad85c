// qvctl report (the calibration certificate from the records: PDF, HTML, DCC XML) and qvctl
// plot (a table file's transfer curve as an SVG or PDF picture).
#pragma once

#include "cli/cli_options.h"
#include "cli/console.h"

namespace qvcal::cli {

void RunReport(const TCliOptions& Opt, TConsole& Con);
void RunPlot(const TCliOptions& Opt, TConsole& Con);

}  // namespace qvcal::cli
