// Table transfers with a connected transmitter: write, save, load. The files they read have
// been checked before the search began. Each throws TCliError for every failure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/whole_file.h"
#include "cal/table_write.h"
#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/rows_file.h"
#include "cli/trr_file.h"
#include "journal/journal_record.h"

namespace qvcal::cli {

class TDeviceSession;

// Write, load and restore fill Rec (the journal record of the operation) with what they sent
// and the read-back's verdict; the caller appends it, whatever the outcome.
void RunWrite(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
              const std::vector<TRow>& Rows, journal::TJournalRecord& Rec);

// What a download of rows did: the points written and, for the first family, the table state
// that the window shows afterwards.
struct TWriteReport {
  size_t Points = 0;
  std::optional<bool> TableActive;
};
// The download of write ("Загрузить таблицу" for the ticked rows) with its read-back, for every
// command that writes rows; fills Rec as write does and throws as write does.
TWriteReport WriteRowsTable(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
                            const std::vector<TRow>& Rows, journal::TJournalRecord& Rec);
// "table written (4 points); Таблица активна"
std::string WrittenText(const TWriteReport& Report);
// Adds "points" and, for the first family, "table_active".
void AddWrittenJson(TJson& Json, const TWriteReport& Report);
// File: the replacement of the target, begun before the search.
void RunSave(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session, TWholeFile& File);
// A file load sends: exactly its kind's size (a file with bytes after its table is no table
// this system wrote), and its checksum or CRC matching unless --force. Throws
// TCliError(kExitUsage) naming the file.
void RequireLoadableFile(const TCliOptions& Opt, const TTrrFile& File);
void RunLoad(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session, const TTrrFile& File,
             journal::TJournalRecord& Rec);
// The outcome of the core's write sequence on qvctl's output: its warnings on standard error,
// a failure as TCliError with its exit status. SendFailed (may be empty) replaces the message
// of a change the transmitter did not take.
void ReportTableChange(TConsole& Con, const cal::TTableChangeOutcome& Outcome,
                       const std::string& SendFailed = "");
// Reads the transmitter's own table (and, first family, whether it is active) into Rec's
// "before", so that the record can undo the operation. A table that cannot be read stops the
// command (status 3, nothing written) unless --allow-unread-before, which records it unread.
void ReadTableBefore(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
                     journal::TJournalRecord& Rec);
// Record: a journal record whose image (with --before: the image found before it) has been
// checked (its size fits its family).
void RunRestore(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
                const journal::TJson& Record, journal::TJournalRecord& Rec);

}  // namespace qvcal::cli
