// The ".trr" file that qvctl was given (cal/trr_file.h holds the file's rules).
#pragma once

#include <string>

#include "cal/trr_file.h"

namespace qvcal::cli {

using cal::TrrFileOf;
using cal::TTrrFile;

// Throws TCliError(kExitUsage) naming the file for a missing, unreadable, short or unknown file.
TTrrFile ReadTrrFile(const std::string& Path);

}  // namespace qvcal::cli
