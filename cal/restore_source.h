// What a restore sends, the same in qvctl and the window: the whole table a journal record
// holds (or the table found before it was written), taken only when the record shows it as
// recorded. A damaged or altered record is refused before the transmitter is touched:
// - the record is of the connected transmitter's family and holds a whole table;
// - the image's own check (first family: entry 4095, second: the CRC in word 31) matches its
//   contents, and the check the record lists beside the image is that check;
// - for the second family, whose image holds its points, the points the record lists are the
//   image's points (in any order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "journal/journal_record.h"

namespace qvcal::cal {

enum class TRestoreProblem {
  None,
  OtherFamily,     // the record's table is of another family (or names none)
  NoTable,         // no whole table of the transmitter's size
  BadCheck,        // the image's check does not match its contents or the recorded check
  PointsDisagree,  // second family: the points listed are not the image's
};

struct TRestoreSource {
  TRestoreProblem Problem = TRestoreProblem::None;
  int RecordFamily = 0;
  std::vector<uint8_t> Image;
  // A first-family table found inactive (never written, or erased) goes back inactive.
  bool EndInactive = false;
  // Second family: the image's points, for the restore's own record.
  std::vector<journal::TJournalPoint> Points;
};

// Record: a journal record; Before: its "before" object is restored instead. Family and
// ImageSize: the connected transmitter's.
TRestoreSource RestoreSourceOf(const journal::TJson& Record, bool Before, int Family,
                               size_t ImageSize);

}  // namespace qvcal::cal
