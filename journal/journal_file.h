// The journal file: where it is, appending a record, reading the records back.
//
// Each record is one line written with a single append (O_APPEND on POSIX, FILE_APPEND_DATA on
// Windows) and flushed to the disk before the call returns, so that two programs appending at
// once never interleave their lines and a record, once reported written, survives a crash.
// Earlier lines are never touched.
#pragma once

#include <string>
#include <vector>

#include "journal/journal_record.h"

namespace qvcal::journal {

struct TJournalLocation {
  bool Off = false;  // QVCAL_JOURNAL=off
  std::string Path;
};

// QVCAL_JOURNAL (a path, or "off"); else $XDG_DATA_HOME/qvcal/journal.jsonl, else
// ~/.local/share/qvcal/journal.jsonl (%LOCALAPPDATA%\qvcal\journal.jsonl on Windows), the
// user's data folder of base/user_folders.h. Path is empty when the system names no home.
TJournalLocation JournalLocation();

// Appends the record with a fresh id and the current UTC time. Returns "" when written (or
// when the journal is off), else a sentence saying what failed. Id receives the record's id.
std::string AppendRecord(const TJournalRecord& Record, std::string* Id = nullptr);
// The same, to a given file (tests, and JournalLocation's path).
std::string AppendRecordTo(const std::string& Path, const TJournalRecord& Record,
                           std::string* Id = nullptr);

// An operation that changes a transmitter's table is recorded twice: BeginOperation before
// anything is sent to the transmitter (the record with outcome "started", holding the table
// found before), CompleteOperation after (the final record, naming the started one in
// "completes"). A started record that no record completes says the table may have changed.
// BeginOperation returns "" when recorded (StartedId gets the id; empty when the journal is
// off), else why not: the caller must then leave the transmitter untouched.
std::string BeginOperation(const TJournalRecord& Record, std::string& StartedId);
// The final record of a started operation (StartedId may be empty: none was started).
std::string CompleteOperation(const std::string& StartedId, const TJournalRecord& Record,
                              std::string* Id = nullptr);

struct TJournalContents {
  std::vector<TJson> Records;         // in file order
  std::vector<std::string> Warnings;  // one per damaged line, naming it
  bool Missing = false;               // no journal file yet
};
// Throws std::runtime_error when the file exists but cannot be read.
TJournalContents ReadJournal(const std::string& Path);

// "2026-12-16T10:15:30.123456Z" for now.
std::string UtcTimeNow();

}  // namespace qvcal::journal
