// ROWS.csv, the rows of the window's point table as a file (write, build, calibrate, verify):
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

#include <cstddef>
#include <string>
#include <vector>

#include "cal/row.h"

namespace qvcal::cal {

// A rows file is a few hundred bytes; anything far larger is not one.
inline constexpr size_t kMaxRowsFileBytes = 1 << 20;

// The rows of a file's text; Name stands for the file in messages. Throws
// TCalError(BadInput) "NAME:LINE: what is wrong" for a malformed line, and "NAME: ..." for too
// few or too many rows.
std::vector<TRow> RowsOfText(const std::string& Text, const std::string& Name);
// A table is built from ticked rows: throws TCalError(BadInput) naming the file when no row
// has an input code.
void RequireTicked(const std::vector<TRow>& Rows, const std::string& Name);

}  // namespace qvcal::cal
