// The printable calibration report: one A4 page per calibration recorded in the journal, in a
// self-contained HTML file (inline style and SVG; no scripts, no network). A page shows the
// results before and after the adjustment as measured by the verification runs of the session
// where they exist; without an as-left run, the table's own output at the captured points.
#pragma once

#include <string>
#include <vector>

#include "journal/journal_record.h"

namespace qvcal::cli {

// The per-user file of reference instruments, conditions, people and tolerance (JSON):
// $QVCAL_INSTRUMENTS, else $XDG_CONFIG_HOME/qvcal/instruments.json, else
// ~/.config/qvcal/instruments.json (%APPDATA%\qvcal\instruments.json on Windows), the
// user's settings folder of base/user_folders.h; empty when the system names no home.
std::string InstrumentsPath();

struct TReportInput {
  std::vector<journal::TJson> Records;  // each with a whole table image
  // Per record (when given): the verification records of its transmitter session, run before
  // the adjustment (as found) and after it (as left), or null.
  std::vector<journal::TJson> AsFound;
  std::vector<journal::TJson> AsLeft;
  journal::TJson Instruments;           // the instruments file, or null
  std::string Number;                   // the report number on every page
  std::string IssueTime;                // UTC, ISO 8601
  double DefaultTolerancePct = 0.1;     // of span, when the file gives none
};

std::string ReportHtml(const TReportInput& Input);

}  // namespace qvcal::cli
