// Guided calibration and verification (qvctl calibrate, qvctl verify): for each row the load
// is brought on (a command of the bench or the operator at a terminal), the reading is waited
// for until it is steady (cal/steady_reading.h), and then
//   calibrate captures the input code, as ticking the row in the window does, and at the end
//     writes the table of the captured rows with write's own download;
//   verify reads the output current, up the rows and back down, and judges every point against
//     the tolerance (cal/verification.h).
// The rules are the calibration core's; this file reads the transmitter and talks to the
// terminal.
// Each throws TCliError for every failure; verify throws kExitRefused when a point fails, after
// its results are printed.
#pragma once

#include <string>
#include <vector>

#include "base/whole_file.h"
#include "cal/steady_reading.h"
#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/load_step.h"
#include "cli/rows_file.h"
#include "journal/journal_record.h"

namespace qvcal::cli {

class TDeviceSession;

// The steady rule of the command: the defaults (input codes for calibrate, mA for verify) with
// the options given.
cal::TSteadyRule SteadyRuleOf(const TCliOptions& Opt);

// Rows: the file's rows (their input codes are not used). Captured: the -o file, begun before
// the search, or null. Rec: the journal record of the calibration, given the rows captured and
// what the write sent (the caller appends it, whatever the outcome).
void RunCalibrate(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
                  std::vector<TRow> Rows, TLoadBringer& Loads, TWholeFile* Captured,
                  journal::TJournalRecord& Rec);
// Rec: the journal record of the verification, given the readings, figures and verdict (and
// marked done) once the run has its verdict, before a failing point is thrown; a run stopped
// earlier leaves it as it was.
void RunVerify(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
               const std::vector<TRow>& Rows, TLoadBringer& Loads, journal::TJournalRecord& Rec);

// Rows as a ROWS.csv text that write and build read back as the same rows.
std::string RowsFileText(const std::vector<TRow>& Rows);

}  // namespace qvcal::cli
