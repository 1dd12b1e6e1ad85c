// The calibration journal: where the records are kept, and the calls every program writes and
// reads them with. The records live in a database (record_store.h): by default an SQLite file
// in the user's data folder, or the store that QVCAL_DB (or the window's setting) names, a
// file path or a postgresql:// URL of a lab's shared server. The JSON Lines journal of earlier
// versions is imported into it, once, the first time it is opened.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "journal/journal_record.h"
#include "journal/record_store.h"

namespace qvcal::journal {

struct TJournalLocation {
  bool Off = false;        // QVCAL_DB=off (or QVCAL_JOURNAL=off)
  std::string Path;        // the store: a database file or a postgresql:// URL
  std::string ImportFrom;  // a JSON Lines journal of earlier versions to import ("" none)
  // The procedures file of earlier versions, kept beside the records' file (for a server: in
  // the user's data folder); taken into the store once ("" none).
  std::string ProceduresFrom;
};

// In this order: qvctl --db (SetStoreOverride); QVCAL_DB ("off", a path or a URL); the window's
// setting (SetConfiguredStore); QVCAL_JOURNAL of earlier versions ("off", or its journal.jsonl,
// whose records then go to journal.db beside it); else records.db in the user's data folder
// ($XDG_DATA_HOME/qvcal, ~/.local/share/qvcal, %LOCALAPPDATA%\qvcal), importing journal.jsonl
// from there. Path is empty when the system names no home.
TJournalLocation JournalLocation();
// The window's setting for the store ("" none: the default).
void SetConfiguredStore(const std::string& Where);
// qvctl --db: the store for this run, before every other setting ("" none).
void SetStoreOverride(const std::string& Where);
// The operator's explicit choice to go on when no record can be written (qvctl --unrecorded):
// the calls then report success without a record; the caller says so plainly.
void GoOnUnrecorded(bool On);
// The location a journal path of earlier versions stands for: "x.jsonl" -> the store "x.db"
// importing "x.jsonl"; anything else is the store itself.
TJournalLocation LocationForPath(const std::string& Path);

// Opens the store of Location and imports its JSON Lines journal if it has grown. Warnings
// (may be null) receives the damaged lines kept aside. Throws TStoreError.
std::unique_ptr<TRecordStore> OpenJournal(const TJournalLocation& Location,
                                          std::vector<std::string>* Warnings = nullptr);

// Appends the record with a fresh id and the current UTC time. Returns "" when written (or
// when the journal is off), else a sentence saying what failed. Id receives the record's id.
// A record naming a transmitter's serial fills in its model and customer from the store's
// register when it has none, and registers them when it has.
std::string AppendRecord(const TJournalRecord& Record, std::string* Id = nullptr);
// The same, to the store of a given location (tests; LocationForPath's rules).
std::string AppendRecordTo(const std::string& Path, const TJournalRecord& Record,
                           std::string* Id = nullptr);

// Whether a record can be written now ("" yes, or off; else why not): asked before a
// transmitter is searched for, so that a store that cannot be written costs no transmitter
// time and never lets a table change unrecorded.
std::string CheckRecordsWritable();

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
  std::vector<TJson> Records;         // in the order written
  std::vector<std::string> Warnings;  // one per damaged line of an imported journal
  bool Missing = false;               // the store holds no record yet
};
// Every record of the store at a location (LocationForPath's rules). Throws
// std::runtime_error (TStoreError) when it cannot be read.
TJournalContents ReadJournal(const std::string& Path);
TJournalContents ReadJournal(const TJournalLocation& Location);

// The started records that no record completes: operations that may have changed a table.
std::vector<TJson> UnfinishedOperations(const std::vector<TJson>& Records);

// "2026-12-16T10:15:30.123456Z" for now.
std::string UtcTimeNow();

}  // namespace qvcal::journal
