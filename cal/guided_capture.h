// Guided calibration, the capture under each load: the rows are taken in order, the operator
// (or the bench's force machine) brings each row's load on, and the row's input code is the
// steady value of the codes read under it (cal/steady_reading.h), rounded; a row may be skipped
// and is then not ticked. A table is built only when at least one row was captured, and the
// rows are recorded as captured whatever happens next.
#pragma once

#include <cstddef>
#include <vector>

#include "cal/row.h"
#include "journal/journal_record.h"

namespace qvcal::cal {

class TCaptureSession {
 public:
  // The rows' own input codes are not used: every row starts unticked.
  explicit TCaptureSession(std::vector<TRow> Rows);

  bool Done() const { return Next >= Rows_.size(); }
  // The row to capture next; only while !Done().
  int Current() const { return static_cast<int>(Next); }
  const TRow& CurrentRow() const { return Rows_[Next]; }
  // The steady mean of the codes read under the current row's load.
  void Capture(double SteadyCode);
  void Skip();

  const std::vector<TRow>& Rows() const { return Rows_; }
  bool AnyCaptured() const;
  // The rows as the journal keeps them (a row not captured: code 0, not ticked).
  std::vector<journal::TJournalRow> RecordRows() const;

 private:
  std::vector<TRow> Rows_;
  size_t Next = 0;
};

}  // namespace qvcal::cal
