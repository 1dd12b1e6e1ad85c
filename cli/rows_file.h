// ROWS.csv: the rows of the window's point table, for write and build.
//
//   load_tf,current_ma,input_code
//
// or, as spreadsheets in locales with a decimal comma write it, "0;4,00;1000": a file whose
// first line (header or row) holds a ';' outside quotes is read with ';' between the fields and
// a decimal comma (or point) in its numbers; otherwise ',' and the decimal point.
//
// One row a line, in row order: the first line is row 0 (the zero-load row), the last line the
// last row in use (the full-load row), so a file of N rows stands for the window's rows
// 0..N-1 with EnabledItems = N-1. A row with an empty input code is not ticked. The load only
// guides the operator and never reaches a transmitter, but it must still be a number. An
// optional header line (the first line, when it holds no number), blank lines and lines starting
// with
// "#" are skipped; fields may be quoted; a UTF-8 byte-order mark and CR line ends are accepted.
#pragma once

#include <string>
#include <vector>

#include "cal/row.h"

namespace qvcal::cli {

using cal::kMaxRows;
using cal::kMinRows;
using cal::TRow;

// Throws TCliError(kExitUsage) "FILE:LINE: what is wrong" for a malformed line, and
// "FILE: ..." for a file that cannot be read or holds too few or too many rows.
std::vector<TRow> ReadRowsFile(const std::string& Path);
// The same for text already read; Name stands for the file in messages.
std::vector<TRow> ParseRows(const std::string& Text, const std::string& Name);
// A table is built from ticked rows: throws TCliError(kExitUsage) naming the file when no row
// has an input code.
void RequireTickedRow(const std::vector<TRow>& Rows, const std::string& Name);

}  // namespace qvcal::cli
