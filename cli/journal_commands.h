// The calibration journal from qvctl: the record of each command that changes a transmitter's
// table, and the commands that read the journal (journal, and restore's choice of record).
#pragma once

#include <string>

#include "cli/cli_options.h"
#include "cli/console.h"
#include "journal/journal_file.h"
#include "journal/journal_record.h"

namespace qvcal::cli {

class TDeviceSession;

// The record's head: program, port, family, identification or mode (read from the transmitter
// now), range and the zero code asked for.
journal::TJournalRecord BeginRecord(const TCliOptions& Opt, TDeviceSession& Session);

// Appends the record; a journal that cannot be written is a warning on standard error, never a
// failure of the command.
void AppendToJournal(const journal::TJournalRecord& Record, TConsole& Con);

// The whole journal for a command that reads it; damaged lines are warned about on standard
// error. Throws TCliError(kExitUsage) when the journal is off or cannot be read. Path gets its
// file name.
journal::TJournalContents ReadJournalForCommand(TConsole& Con, std::string& Path);

// qvctl journal [--last N] [--json] [--check] [--export jsonl|csv].
void RunJournal(const TCliOptions& Opt, TConsole& Con);
// qvctl history SERIAL [--json].
void RunHistory(const TCliOptions& Opt, TConsole& Con);
// qvctl instrument add|list|import.
void RunInstrument(const TCliOptions& Opt, TConsole& Con);

// The reference instruments of the register for a calibration or verification record: every
// registered instrument into the record's context, with the run's procedure. One past its due
// date refuses the run (TCliError, before the transmitter is searched) unless --allow-overdue,
// which the record keeps as an override. The instruments file of earlier versions is imported
// into an empty register first.
// Prepared before the search; every record BeginRecord makes afterwards carries it.
void PrepareRunContext(const TCliOptions& Opt, TConsole& Con);

// Does Opt's command replace or erase the table of a transmitter of Family, so that the
// transmitter's own table is read and recorded first?
bool ReplacesTable(const TCliOptions& Opt, int Family);
// The journal record with this id, checked to hold a whole table of its family (with Before,
// in its "before" object: the table found before the operation). Throws
// TCliError(kExitUsage) otherwise. Damaged lines are warned about on the way.
journal::TJson FindRecord(const std::string& Id, bool Before, TConsole& Con);

}  // namespace qvcal::cli
