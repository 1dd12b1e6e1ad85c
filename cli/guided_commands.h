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

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/whole_file.h"
#include "cal/steady_reading.h"
#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/load_step.h"
#include "cli/rows_file.h"
#include "journal/journal_record.h"
#include "meter/meter.h"

namespace qvcal::cli {

class TDeviceSession;

// The reference meter of a run (--meter, --meter-cmd), opened and identified before the
// transmitter is touched: its readings are the results, the transmitter's own are recorded
// beside them.
struct TReferenceMeter {
  std::unique_ptr<meter::TMeter> Meter;
  journal::TJson Record;  // cal/reference_meter.h: who it is, where, whether registered
};

// Address: "serial:PORT[,BAUD]" or "tcp:HOST[:PORT]"; Command: a command that prints one
// reading in mA. Null when both are empty. Register: the instruments known (see
// cal::MatchMeter). Warns on Con about a meter the register does not hold. Throws TCliError:
// kExitUsage for an address that is none, kExitNoDevice for a meter that cannot be reached
// or does not identify itself.
std::unique_ptr<TReferenceMeter> OpenReferenceMeter(const std::string& Address,
                                                    const std::string& Command,
                                                    std::chrono::milliseconds Timeout,
                                                    const journal::TJson& Register, TConsole& Con);

// The steady rule of the command: the defaults (input codes for calibrate, mA for verify) with
// the options given.
cal::TSteadyRule SteadyRuleOf(const TCliOptions& Opt);

// Rows: the file's rows (their input codes are not used). Captured: the -o file, begun before
// the search, or null. Rec: the journal record of the calibration, given the rows captured and
// what the write sent (the caller appends it, whatever the outcome).
// Meter: when given, the loop current is read at every captured row and recorded beside its
// code (the output under the table the transmitter held).
void RunCalibrate(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
                  std::vector<TRow> Rows, TLoadBringer& Loads, TWholeFile* Captured,
                  journal::TJournalRecord& Rec, TReferenceMeter* Meter = nullptr);
// Rec: the journal record of the verification, given the readings, figures and verdict (and
// marked done) once the run has its verdict, before a failing point is thrown; a run stopped
// earlier leaves it as it was.
void RunVerify(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
               const std::vector<TRow>& Rows, TLoadBringer& Loads, journal::TJournalRecord& Rec,
               TReferenceMeter* Meter = nullptr);

// Rows as a ROWS.csv text that write and build read back as the same rows.
std::string RowsFileText(const std::vector<TRow>& Rows);

}  // namespace qvcal::cli
