// ROWS.csv as qvctl reads it: the file (cal/rows.h holds the rows and their rules).
#pragma once

#include <string>
#include <vector>

#include "cal/rows.h"

namespace qvcal::cli {

using cal::kMaxRows;
using cal::kMinRows;
using cal::TRow;

// Throws TCliError(kExitUsage) "FILE:LINE: what is wrong" for a malformed line, and
// "FILE: ..." for a file that cannot be read or holds too few or too many rows.
std::vector<TRow> ReadRowsFile(const std::string& Path);
// cal::RowsOfText and cal::RequireTicked with qvctl's error.
std::vector<TRow> ParseRows(const std::string& Text, const std::string& Name);
void RequireTickedRow(const std::vector<TRow>& Rows, const std::string& Name);

}  // namespace qvcal::cli
