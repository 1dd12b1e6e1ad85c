// Table transfers with a connected transmitter: write, save, load. The files they read have
// been checked before the search began. Each throws TCliError for every failure.
#pragma once

#include <vector>

#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/rows_file.h"
#include "cli/trr_file.h"
#include "link/whole_file.h"

namespace qvcal::cli {

class TDeviceSession;

void RunWrite(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
              const std::vector<TRow>& Rows);
// File: the replacement of the target, begun before the search.
void RunSave(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session, TWholeFile& File);
void RunLoad(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session, const TTrrFile& File);

}  // namespace qvcal::cli
