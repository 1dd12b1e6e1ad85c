/*
 * Keeps one cursor, Next, over the rows: Capture stores the rounded code in the current row and
 * moves on, Skip only moves on, and RecordRows gives the journal's view.
 */
#include "cal/guided_capture.h"

#include <cmath>
#include <stdexcept>

namespace qvcal::cal {

TCaptureSession::TCaptureSession(std::vector<TRow> Rows) : Rows_(std::move(Rows)) {
  // Setting -1 discards any code the rows came with, so a skipped row keeps no earlier value.
  for (TRow& row : Rows_) row.InputCode = -1;
}

void TCaptureSession::Capture(double SteadyCode) {
  if (Done()) throw std::logic_error("every row has been captured");
  // Rounds half away from zero: 1234.5 gives 1235, and 0.4 gives 0, which is refused below.
  const long code = std::lround(SteadyCode);
  // Codes the transmitter gives are 1..65535; anything else is no capture at all.
  if (code < 1 || code > 65535) throw std::out_of_range("an input code is 1..65535");
  Rows_[Next++].InputCode = static_cast<int>(code);
}

void TCaptureSession::Skip() {
  if (Done()) throw std::logic_error("every row has been captured");
  ++Next;
}

bool TCaptureSession::AnyCaptured() const {
  for (const TRow& row : Rows_) {
    if (row.Ticked()) return true;
  }
  return false;
}

std::vector<journal::TJournalRow> TCaptureSession::RecordRows() const {
  std::vector<journal::TJournalRow> out;
  for (const TRow& row : Rows_) {
    out.push_back({row.LoadTf, row.CurrentMa, row.Ticked() ? row.InputCode : 0, row.Ticked()});
  }
  return out;
}

}  // namespace qvcal::cal
