// One row of the point table as the calibration works with it: the load the operator brings on,
// the output current the table must give there, and the input code captured under that load.
// ROWS.csv files and the window's point table both become rows of this kind.
#pragma once

namespace qvcal::cal {

// The window's point table has 31 rows, and at least rows 0 and 1 are always in use.
inline constexpr int kMinRows = 2;
inline constexpr int kMaxRows = 31;

struct TRow {
  double LoadTf = 0;
  double CurrentMa = 0;
  // 1..65535 for a ticked row, -1 for an unticked one. The window takes a captured code of 0
  // for a failed read and leaves the row unticked, so a file may not tick a row with it.
  int InputCode = -1;
  int Line = 0;  // line number in the file, for messages
  bool Ticked() const { return InputCode >= 0; }
};

}  // namespace qvcal::cal
