// A transmitter's history from its records: every calibration, verification and other table
// change, oldest first, each as-found run set against the as-left run before it (the drift
// since the transmitter last left the bench). Used by qvctl history and the window's journal
// dialog.
#pragma once

#include <string>
#include <vector>

#include "journal/journal_record.h"

namespace qvcal::journal {

struct THistoryEntry {
  TJson Record;
  // As-found runs only: {"against": the as-left record's id, "points": [{"row", "cycle",
  // "direction", "as_left_error_pct", "as_found_error_pct", "drift_pct"}],
  // "largest_drift_pct"}; null when there is no as-left run before it.
  TJson Drift;
};

// Records: one transmitter's records in the order written. Started records that a later
// record completes are left out (the completing record tells the outcome); one that nothing
// completes stays, as the operation that may have changed the table.
std::vector<THistoryEntry> TransmitterHistory(const std::vector<TJson>& Records);

// The history as JSON: {"serial", "entries": [{"id", "time", "operation", "outcome", ...,
// "verification"?, "drift"?}]}.
TJson HistoryJson(const std::string& Serial, const std::vector<THistoryEntry>& History);

}  // namespace qvcal::journal
