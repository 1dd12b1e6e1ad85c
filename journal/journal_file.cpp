/*
 * Decides where the records are kept, and writes and reads them through a TRecordStore opened
 * fresh for each call. JournalLocation resolves the store from the --db override, QVCAL_DB, the
 * window's setting, QVCAL_JOURNAL and finally the user data folder. OpenJournal opens that store
 * and imports any older JSON Lines journal and procedures file it finds. AppendRecord resolves the
 * location, then AppendAt stamps an id and a time, fills the transmitter register and appends. The
 * override, the configured store and the unrecorded flag are shared statics, each read and written
 * under one mutex that also serialises every store access of this program.
 */
#include "journal/journal_file.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>

#include "base/user_folders.h"
#include "base/utc_time.h"
#include "base/whole_file.h"

namespace qvcal::journal {

namespace {

// One program's calls reach the store one at a time (the window writes from more than one
// thread); other programs are kept apart by the database itself.
std::mutex& StoreMutex() {
  static std::mutex m;
  return m;
}

std::string& ConfiguredStore() {
  static std::string where;
  return where;
}

std::string& StoreOverride() {
  static std::string where;
  return where;
}

bool& Unrecorded() {
  static bool on = false;
  return on;
}

// An unset variable and an empty one both read as "", which the callers treat as not set.
std::string Env(const char* Name) {
  const char* v = std::getenv(Name);
  return v ? std::string(v) : std::string();
}

// Zero-pads on the left without truncating: Pad(7, 2) is "07", while Pad(12345, 4) stays "12345".
std::string Pad(long Value, int Width) {
  std::string s = std::to_string(Value);
  while (static_cast<int>(s.size()) < Width) s.insert(s.begin(), '0');
  return s;
}

// Ids sort by time to the second and differ between programs writing in the same second: 32
// random bits make two equal ids among a bench's records as good as impossible (the store
// refuses a second record with an id it holds).
std::string NewId(const std::chrono::system_clock::time_point Now) {
  std::random_device rd;
  const uint32_t salt = static_cast<uint32_t>(rd());
  static const char kDigits[] = "0123456789abcdef";
  std::string tail;
  // Eight lowercase hex digits, highest nibble first: a salt of 0x00ab12cd gives "00ab12cd".
  for (int shift = 28; shift >= 0; shift -= 4) tail += kDigits[(salt >> shift) & 0xF];
  const TUtcTime t = UtcTimeOf(Now);
  // A four-digit year and two-digit fields give the 24-character form YYYYMMDD-hhmmss-xxxxxxxx,
  // which sorts by time to the second.
  return Pad(t.Year, 4) + Pad(t.Month, 2) + Pad(t.Day, 2) + "-" + Pad(t.Hour, 2) +
         Pad(t.Minute, 2) + Pad(t.Second, 2) + "-" + tail;
}

std::string IsoTime(const std::chrono::system_clock::time_point Now) {
  const TUtcTime t = UtcTimeOf(Now);
  // Uses the same clock reading as the id, with microseconds and a trailing Z.
  return Pad(t.Year, 4) + "-" + Pad(t.Month, 2) + "-" + Pad(t.Day, 2) + "T" + Pad(t.Hour, 2) + ":" +
         Pad(t.Minute, 2) + ":" + Pad(t.Second, 2) + "." + Pad(t.Microsecond, 6) + "Z";
}

// The account's JSON Lines journal of earlier versions ("" without a home).
std::string DefaultJsonLines() {
  const std::filesystem::path dir = UserDataFolder();
  return dir.empty() ? std::string() : (dir / "journal.jsonl").string();
}

// Fills the record's model and customer from the register when the operator gave only the
// serial, and registers what was given.
void ApplyRegister(TRecordStore& Store, TJournalRecord& Record) {
  TTransmitterIdentity& who = Record.Identity;
  // Without a serial there is nothing to look up or register.
  if (who.Serial.empty()) return;
  const std::optional<TTransmitter> known = Store.Transmitter(who.Serial);
  if (known) {
    // Only empty fields are filled, so what the operator entered wins over the register.
    if (who.Model.empty()) who.Model = known->Model;
    if (who.Customer.empty()) who.Customer = known->Customer;
  }
  // Written only for a new serial, or when the model, customer or family differs, so repeated
  // operations on a known transmitter leave the register alone.
  if (!known || known->Model != who.Model || known->Customer != who.Customer ||
      known->Family != Record.Family) {
    Store.PutTransmitter({who.Serial, Record.Family, who.Model, who.Customer});
  }
}

std::string AppendAt(const TJournalLocation& Loc, const TJournalRecord& Record, std::string* Id) {
  // The id and time are taken before waiting for the lock, so they mark when the call began.
  const auto now = std::chrono::system_clock::now();
  const std::string id = NewId(now);
  // Cleared first so that on failure the caller sees no id.
  if (Id) Id->clear();
  try {
    // One lock covers opening, the register update and the append, so two threads never interleave
    // their writes.
    const std::lock_guard<std::mutex> lock(StoreMutex());
    const std::unique_ptr<TRecordStore> store = OpenJournal(Loc);
    // Works on a copy, so the register fill never alters the caller's record.
    TJournalRecord filled = Record;
    ApplyRegister(*store, filled);
    store->Append(RecordToJson(filled, id, IsoTime(now)));
  } catch (const std::exception& e) {
    const std::lock_guard<std::mutex> lock(StoreMutex());
    // With GoOnUnrecorded on, a failure returns "" just like a success, but Id stays empty because
    // the assignment below is never reached.
    return Unrecorded() ? std::string() : std::string(e.what());
  }
  if (Id) *Id = id;
  return "";
}

}  // namespace

std::string UtcTimeNow() {
  return IsoTime(std::chrono::system_clock::now());
}

void SetConfiguredStore(const std::string& Where) {
  const std::lock_guard<std::mutex> lock(StoreMutex());
  ConfiguredStore() = Where;
}

void SetStoreOverride(const std::string& Where) {
  const std::lock_guard<std::mutex> lock(StoreMutex());
  StoreOverride() = Where;
}

void GoOnUnrecorded(bool On) {
  const std::lock_guard<std::mutex> lock(StoreMutex());
  Unrecorded() = On;
}

namespace {

std::string ProceduresFileIn(const std::filesystem::path& Dir) {
  if (Dir.empty()) return "";
  // u8string keeps the path's bytes in UTF-8 whatever the platform's narrow encoding.
  const std::u8string name = (Dir / "procedures.json").u8string();
  return std::string(name.begin(), name.end());
}

std::string ProceduresFileFor(const std::string& Store) {
  // A server URL has no folder of its own, so the user data folder is used.
  if (IsPostgresUrl(Store)) return ProceduresFileIn(UserDataFolder());
  const std::filesystem::path dir = PathFromUtf8(Store).parent_path();
  // A bare file name has an empty parent, so "records.db" looks for ./procedures.json.
  return ProceduresFileIn(dir.empty() ? std::filesystem::path(".") : dir);
}

}  // namespace

TJournalLocation LocationForPath(const std::string& Path) {
  TJournalLocation loc;
  const std::string suffix = ".jsonl";
  // The path must be longer than the suffix, so a path that is just ".jsonl" is taken as a store
  // itself, and a URL is never rewritten. "lab/x.jsonl" becomes the store "lab/x.db", importing
  // "lab/x.jsonl".
  if (!IsPostgresUrl(Path) && Path.size() > suffix.size() &&
      Path.compare(Path.size() - suffix.size(), suffix.size(), suffix) == 0) {
    loc.Path = Path.substr(0, Path.size() - suffix.size()) + ".db";
    loc.ImportFrom = Path;
  } else {
    loc.Path = Path;
  }
  // Procedures are looked for beside the resolved store, that is beside the .db and not the
  // .jsonl.
  loc.ProceduresFrom = ProceduresFileFor(loc.Path);
  return loc;
}

TJournalLocation JournalLocation() {
  TJournalLocation loc;
  std::string db;
  {
    const std::lock_guard<std::mutex> lock(StoreMutex());
    // Copied out and the lock released before reading the environment; the configured store is
    // read under its own lock below.
    db = StoreOverride();
  }
  if (db.empty()) db = Env("QVCAL_DB");
  if (db.empty()) {
    const std::lock_guard<std::mutex> lock(StoreMutex());
    db = ConfiguredStore();
  }
  const std::string journal = Env("QVCAL_JOURNAL");
  // "off" from the override, QVCAL_DB or the setting always turns recording off; QVCAL_JOURNAL=off
  // does so only when no store was chosen.
  if (db == "off" || (db.empty() && journal == "off")) {
    loc.Off = true;
    return loc;
  }
  if (!db.empty()) {
    loc.Path = db;
    // The account's records of earlier versions join the store it is pointed at.
    // (QVCAL_JOURNAL=off beside it: nothing to import.)
    loc.ImportFrom = journal.empty() ? DefaultJsonLines() : journal == "off" ? "" : journal;
    // Procedures are searched beside QVCAL_JOURNAL's file when that is set, otherwise beside the
    // store.
    loc.ProceduresFrom = journal == "off" ? "" : ProceduresFileFor(journal.empty() ? db : journal);
    return loc;
  }
  if (!journal.empty()) return LocationForPath(journal);
  const std::filesystem::path dir = UserDataFolder();
  // No home at all: say so when a record is written rather than write one to the working folder.
  if (dir.empty()) return loc;
  loc.Path = (dir / "records.db").string();
  loc.ImportFrom = (dir / "journal.jsonl").string();
  loc.ProceduresFrom = ProceduresFileIn(dir);
  return loc;
}

std::unique_ptr<TRecordStore> OpenJournal(const TJournalLocation& Location,
                                          std::vector<std::string>* Warnings) {
  if (Location.Path.empty()) {
    throw TStoreError("the system names no home folder for the records (set QVCAL_DB)");
  }
  std::unique_ptr<TRecordStore> store = TRecordStore::Open(Location.Path);
  std::error_code ec;
  // The error_code form keeps a failing check from throwing; the file then counts as absent.
  if (!Location.ImportFrom.empty() && std::filesystem::exists(Location.ImportFrom, ec)) {
    store->ImportJsonLines(Location.ImportFrom);
  }
  if (!Location.ProceduresFrom.empty() &&
      std::filesystem::exists(PathFromUtf8(Location.ProceduresFrom), ec)) {
    store->ImportProceduresFile(Location.ProceduresFrom);
  }
  // Read after both imports, so warnings from either import reach the caller.
  if (Warnings) *Warnings = store->ImportWarnings();
  return store;
}

// Ignores Off, the override and the environment: the path alone decides where the record goes.
std::string AppendRecordTo(const std::string& Path, const TJournalRecord& Record, std::string* Id) {
  return AppendAt(LocationForPath(Path), Record, Id);
}

std::string AppendRecord(const TJournalRecord& Record, std::string* Id) {
  const TJournalLocation loc = JournalLocation();
  if (Id) Id->clear();
  // When off, nothing is written, "" is returned and Id is left empty.
  if (loc.Off) return "";
  return AppendAt(loc, Record, Id);
}

std::string CheckRecordsWritable() {
  const TJournalLocation loc = JournalLocation();
  if (loc.Off) return "";
  try {
    const std::lock_guard<std::mutex> lock(StoreMutex());
    const std::unique_ptr<TRecordStore> store = OpenJournal(loc);
    // A real write: a read-only file or a full disk shows here, not after the table went out.
    store->SetMeta("last_write_check", UtcTimeNow());
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

std::string BeginOperation(const TJournalRecord& Record, std::string& StartedId) {
  StartedId.clear();
  TJournalRecord started = Record;
  // Completes is cleared so a started record never counts as completing another. With the journal
  // off, StartedId stays empty.
  started.State = "started";
  started.Completes.clear();
  return AppendRecord(started, &StartedId);
}

std::string CompleteOperation(const std::string& StartedId, const TJournalRecord& Record,
                              std::string* Id) {
  TJournalRecord done = Record;
  // State is cleared so the outcome follows Done: "done" or "refused".
  done.State.clear();
  // An empty StartedId writes no "completes" field, because RecordToJson leaves out an empty one.
  done.Completes = StartedId;
  return AppendRecord(done, Id);
}

TJournalContents ReadJournal(const TJournalLocation& Location) {
  TJournalContents contents;
  const std::lock_guard<std::mutex> lock(StoreMutex());
  const std::unique_ptr<TRecordStore> store = OpenJournal(Location, &contents.Warnings);
  contents.Records = store->Records();
  // Missing only says the store is empty; a store that cannot be opened throws instead.
  contents.Missing = contents.Records.empty();
  return contents;
}

TJournalContents ReadJournal(const std::string& Path) {
  return ReadJournal(LocationForPath(Path));
}

std::vector<TJson> UnfinishedOperations(const std::vector<TJson>& Records) {
  // Ids are collected first so a completing record is matched wherever it lies in the list. This
  // is the same filter TransmitterHistory applies, inverted to keep only the unfinished ones.
  std::set<std::string> completed;
  for (const auto& r : Records) {
    const std::string started = TextField(r, "completes");
    if (!started.empty()) completed.insert(started);
  }
  std::vector<TJson> out;
  for (const auto& r : Records) {
    if (TextField(r, "outcome") == "started" && !completed.count(TextField(r, "id"))) {
      out.push_back(r);
    }
  }
  return out;
}

}  // namespace qvcal::journal
