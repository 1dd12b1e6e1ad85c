/*
 * Keeps calibration records in an SQLite or PostgreSQL database through TSqlConnection, with the
 * schema migrated forward when the store is constructed. Appends form a hash chain: each row
 * stores the previous row's hash and SHA-256 of that hash, a newline and its own body text, and
 * Check re-walks the chain in seq order. Transmitters, instruments, procedures and meta values are
 * upserted by key, and certificate numbers come from a register read and written in one
 * transaction. Every write runs inside a TWriteTransaction, so that reading the last seq, the
 * highest number or an import offset happens under the same writers' lock as the insert that
 * depends on it. Imports record their progress per source path in qv_imports, so calling them
 * again does not double what was already taken.
 */
#include "journal/record_store.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/whole_file.h"
#include "journal/journal_file.h"
#include "journal/record_hash.h"

namespace qvcal::journal {

namespace {

// Deeper than any record this system writes (four levels) by far.
constexpr int kMaxRecordDepth = 64;
// The prev_hash of the record at seq 1, and the value Check starts from; it has the length of a
// hex digest.
const std::string kGenesis(64, '0');  // the "hash before" the first record

// Each step brings the schema from version (index) to version (index + 1). Plain SQL that
// SQLite and PostgreSQL both read. New steps are appended; a step, once released, never changes.
const std::vector<std::vector<const char*>> kMigrations = {
    {
        "CREATE TABLE IF NOT EXISTS qv_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
        "CREATE TABLE qv_records ("
        " seq BIGINT PRIMARY KEY, id TEXT NOT NULL UNIQUE, recorded TEXT NOT NULL,"
        " operation TEXT NOT NULL, serial TEXT NOT NULL, family BIGINT NOT NULL,"
        " outcome TEXT NOT NULL, completes TEXT NOT NULL, body TEXT NOT NULL,"
        " prev_hash TEXT NOT NULL, hash TEXT NOT NULL)",
        "CREATE INDEX qv_records_by_serial ON qv_records (serial, seq)",
        "CREATE TABLE qv_transmitters (serial TEXT PRIMARY KEY, family BIGINT NOT NULL,"
        " model TEXT NOT NULL, customer TEXT NOT NULL, updated TEXT NOT NULL)",
        "CREATE TABLE qv_instruments (name TEXT PRIMARY KEY, kind TEXT NOT NULL,"
        " model TEXT NOT NULL, serial TEXT NOT NULL, certificate TEXT NOT NULL,"
        " issuer TEXT NOT NULL, due TEXT NOT NULL, details TEXT NOT NULL)",
        "CREATE TABLE qv_certificates (number BIGINT NOT NULL, revision BIGINT NOT NULL,"
        " record_id TEXT NOT NULL, issued TEXT NOT NULL, PRIMARY KEY (number, revision))",
        "CREATE INDEX qv_certificates_by_record ON qv_certificates (record_id)",
        "CREATE TABLE qv_imports (source TEXT PRIMARY KEY, bytes BIGINT NOT NULL)",
        "CREATE TABLE qv_import_damage (source TEXT NOT NULL, line BIGINT NOT NULL,"
        " text TEXT NOT NULL, PRIMARY KEY (source, line))",
    },
    {
        // What each issue printed from the laboratory's settings (a JSON object), so that a
        // re-issue prints the same.
        "ALTER TABLE qv_certificates ADD COLUMN details TEXT NOT NULL DEFAULT '{}'",
    },
    {
        // The procedures, one row each (before: one JSON value of qv_meta, see MigrateData).
        "CREATE TABLE qv_procedures (name TEXT PRIMARY KEY, body TEXT NOT NULL,"
        " updated TEXT NOT NULL)",
    },
};

// Versions 1 and 2 kept every procedure in one value of qv_meta, which two benches replaced
// whole.
constexpr const char* kProceduresMetaKey = "procedures";

// SQL NULL reads as the empty string, so callers cannot tell NULL from ''.
std::string Text(const TSqlValue& V) {
  return V ? *V : std::string();
}
// The first column of the first row (none: no row).
std::optional<std::string> FirstText(const std::vector<TSqlRow>& Rows) {
  if (Rows.empty()) return std::nullopt;
  return Text(Rows[0][0]);
}
// NULL or empty text gives 0, as MAX(number) does over an empty register; any other text goes to
// std::stoll, which throws on text that is not a number.
int64_t Number(const TSqlValue& V) {
  return V && !V->empty() ? std::stoll(*V) : 0;
}

// Compact text with no indentation and non-ASCII left unescaped; invalid UTF-8 inside strings is
// replaced instead of making dump throw.
std::string Dump(const TJson& J) {
  return J.dump(-1, ' ', false, TJson::error_handler_t::replace);
}

// The newline separates the two parts: the first record's hash is SHA-256 of 64 '0' characters,
// "\n" and its body.
std::string LinkHash(const std::string& PrevHash, const std::string& Text) {
  return Sha256Hex(PrevHash + "\n" + Text);
}

// Whether the text's arrays and objects nest deeper than Limit (strings skipped).
bool NestedDeeperThan(const std::string& Text, int Limit) {
  // A single pass with a counter and no recursion. A backslash skips the next character, so an
  // escaped quote does not end a string. With Limit 2, "[[[1]]]" returns true at its third '[';
  // brackets inside a string value such as "[[[" are not counted.
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > Limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// Column order must match the SELECT lists in Instruments and Instrument. Details that do not
// parse as a JSON object come back null.
TInstrument InstrumentOf(const TSqlRow& R) {
  TInstrument i;
  i.Name = Text(R[0]);
  i.Kind = Text(R[1]);
  i.Model = Text(R[2]);
  i.Serial = Text(R[3]);
  i.Certificate = Text(R[4]);
  i.Issuer = Text(R[5]);
  i.Due = Text(R[6]);
  i.Details = ParseRecordText(Text(R[7]));
  return i;
}

std::string Now() {
  return UtcTimeNow();
}

}  // namespace

// The number is zero-padded to at least six digits, and longer numbers print in full: {42, 0}
// gives "QVC-000042", and {42, 2} gives "QVC-000042 rev. 2".
std::string CertificateText(const TCertificateNumber& N) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%06lld", static_cast<long long>(N.Number));
  std::string out = std::string("QVC-") + digits;
  if (N.Revision > 0) out += " rev. " + std::to_string(N.Revision);
  return out;
}

// The depth check runs before the parser, which recurses. Parsing without exceptions gives a
// discarded value instead of throwing, and arrays, strings and numbers also become null.
TJson ParseRecordText(const std::string& Text) {
  if (NestedDeeperThan(Text, kMaxRecordDepth)) return nullptr;
  TJson j = TJson::parse(Text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return nullptr;
  return j;
}

// A missing key, a non-string value and a non-object record all give "", which is why callers
// treat an empty id as having no id.
std::string TextField(const TJson& Record, const char* Key) {
  if (!Record.is_object()) return "";
  const auto it = Record.find(Key);
  return it != Record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only integer values count; 2.0 or "2" gives Default.
int64_t IntField(const TJson& Record, const char* Key, int64_t Default) {
  if (!Record.is_object()) return Default;
  const auto it = Record.find(Key);
  return it != Record.end() && it->is_number_integer() ? it->get<int64_t>() : Default;
}

// An empty Where is refused before any connection is made. A PostgreSQL URL selects that back end,
// and anything else is taken as an SQLite path. The constructor migrates, so a returned store is
// at kSchemaVersion.
std::unique_ptr<TRecordStore> TRecordStore::Open(const std::string& Where) {
  if (Where.empty()) throw TStoreError("no place for the records is set (QVCAL_DB)");
  return std::make_unique<TRecordStore>(IsPostgresUrl(Where) ? OpenPostgres(Where)
                                                             : OpenSqlite(Where));
}

TRecordStore::TRecordStore(std::unique_ptr<TSqlConnection> Connection) : Db(std::move(Connection)) {
  Migrate();
}

// The version is read inside the write transaction, so a bench that waited on the lock sees the
// other bench's committed version and returns. Step v runs kMigrations[v] and then MigrateData(v +
// 1): from version 1, steps 1 and 2 bring the schema to 3. kMigrations therefore needs
// kSchemaVersion entries. A statement that throws leaves tx uncommitted, and every step rolls back
// together.
void TRecordStore::Migrate() {
  // Under the writers' lock: two benches opening a new server at once make one schema.
  TWriteTransaction tx(*Db);
  const int version = Db->SchemaVersion();
  if (version > kSchemaVersion) {
    throw TStoreError("the records database " + Db->Where() + " has schema version " +
                      std::to_string(version) + ", newer than this program's (" +
                      std::to_string(kSchemaVersion) + "): use a newer qvcal");
  }
  if (version == kSchemaVersion) return;  // rolled back: nothing was changed
  for (int v = version; v < kSchemaVersion; ++v) {
    for (const char* statement : kMigrations[static_cast<size_t>(v)]) Db->Run(statement);
    MigrateData(v + 1);
  }
  Db->SetSchemaVersion(kSchemaVersion);
  tx.Commit();
}

// What SQL alone cannot move, inside the migration's transaction.
void TRecordStore::MigrateData(int ToVersion) {
  // Only the step to version 3 has data to move. It reads the procedures kept as one JSON object
  // under the meta key and gives each name its own row; bodies are re-dumped, so their text
  // becomes compact.
  if (ToVersion != 3) return;
  const auto rows = Db->Run("SELECT value FROM qv_meta WHERE key = $1", {kProceduresMetaKey});
  if (rows.empty()) return;
  const TJson all = ParseRecordText(Text(rows[0][0]));
  if (!all.is_object()) return;  // kept as it is in qv_meta, where nothing reads it any more
  for (const auto& [name, body] : all.items()) {
    Db->Run("INSERT INTO qv_procedures (name, body, updated) VALUES ($1, $2, $3)",
            {name, Dump(body), Now()});
  }
  // The value is removed in the same transaction as the inserts, so after the commit the old value
  // and the new rows never both stand.
  Db->Run("DELETE FROM qv_meta WHERE key = $1", {kProceduresMetaKey});
}

// The caller must already hold a TWriteTransaction: the last row is read and the next inserted
// under the writers' lock, so two writers cannot take the same seq and prev_hash. The hash covers
// Body exactly as passed (dumped by Append, the original line for imports), and Check rehashes
// that stored text.
int64_t TRecordStore::AppendLocked(const std::string& Id, const TJson& Record,
                                   const std::string& Body) {
  const auto last = Db->Run("SELECT seq, hash FROM qv_records ORDER BY seq DESC LIMIT 1");
  // If the last row has seq 7 and hash H, the new row gets seq 8, prev_hash H and hash SHA-256(H +
  // "\n" + Body); an empty table gives seq 1 and kGenesis.
  const int64_t seq = last.empty() ? 1 : Number(last[0][0]) + 1;
  const std::string prev = last.empty() ? kGenesis : Text(last[0][1]);
  Db->Run(
      "INSERT INTO qv_records (seq, id, recorded, operation, serial, family, outcome, completes,"
      " body, prev_hash, hash) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)",
      {std::to_string(seq), Id, TextField(Record, "time"), TextField(Record, "operation"),
       TextField(Record, "serial"), std::to_string(IntField(Record, "family")),
       TextField(Record, "outcome"), TextField(Record, "completes"), Body, prev,
       LinkHash(prev, Body)});
  return seq;
}

int64_t TRecordStore::Append(const TJson& Record) {
  const std::string id = TextField(Record, "id");
  // The id is checked before the lock is taken. A second record with a stored id fails at
  // qv_records' UNIQUE id, and the transaction's destructor rolls back.
  if (id.empty()) throw TStoreError("a record without an id cannot be stored");
  TWriteTransaction tx(*Db);
  const int64_t seq = AppendLocked(id, Record, Dump(Record));
  tx.Commit();
  return seq;
}

// Rows whose body does not parse as an object are left out, so the result can be shorter than the
// table; Check is what reports such rows.
std::vector<TJson> TRecordStore::Records(const std::string& Serial) {
  std::vector<TJson> out;
  const auto rows =
      Serial.empty()
          ? Db->Run("SELECT body FROM qv_records ORDER BY seq")
          : Db->Run("SELECT body FROM qv_records WHERE serial = $1 ORDER BY seq", {Serial});
  out.reserve(rows.size());
  for (const auto& r : rows) {
    TJson j = ParseRecordText(Text(r[0]));
    if (!j.is_null()) out.push_back(std::move(j));
  }
  return out;
}

// An unknown id and a stored body that does not parse both give nullopt.
std::optional<TJson> TRecordStore::Record(const std::string& Id) {
  const auto rows = Db->Run("SELECT body FROM qv_records WHERE id = $1", {Id});
  if (rows.empty()) return std::nullopt;
  TJson j = ParseRecordText(Text(rows[0][0]));
  if (j.is_null()) return std::nullopt;
  return j;
}

// Pages by seq greater than the last one seen, holding one batch at a time. Each record must have
// the previous seq plus one, prev_hash equal to the previous stored hash, a stored hash equal to
// the recomputed one, and id, operation and serial columns matching its body. The first failure
// stops the walk, and Records counts only the records that passed.
TChainCheck TRecordStore::Check() {
  TChainCheck check;
  std::string prev = kGenesis;
  int64_t after = 0;
  constexpr int kBatch = 256;  // records held at once: a long chain is walked in pieces
  for (;;) {
    const auto rows = Db->Run(
        "SELECT seq, id, operation, serial, body, prev_hash, hash FROM qv_records"
        " WHERE seq > $1 ORDER BY seq LIMIT " +
            std::to_string(kBatch),
        {std::to_string(after)});
    for (const auto& r : rows) {
      const int64_t seq = Number(r[0]);
      const std::string id = Text(r[1]);
      const std::string body = Text(r[4]);
      const TJson parsed = ParseRecordText(body);
      std::string why;
      // For seqs 1, 2 and 4, the record at seq 4 meets after = 2 and is reported as having records
      // missing before it; a chain starting at 2 fails the same way.
      if (seq != after + 1) {
        why = "records before it are missing";
      } else if (Text(r[5]) != prev) {
        why = "it does not follow the record before it (a record was removed or replaced)";
      } else if (LinkHash(prev, body) != Text(r[6])) {
        why = "its contents were changed after it was written";
      } else if (parsed.is_null() || TextField(parsed, "id") != id ||
                 TextField(parsed, "operation") != Text(r[2]) ||
                 TextField(parsed, "serial") != Text(r[3])) {
        why = "its index columns do not match its contents";
      }
      if (!why.empty()) {
        check.Intact = false;
        check.BrokenSeq = seq;
        check.BrokenId = id;
        check.Why = why;
        return check;
      }
      // The stored hash has just been shown equal to the recomputed one.
      prev = Text(r[6]);
      after = seq;
      ++check.Records;
    }
    // A short batch is the last one. A chain of exactly 512 records takes one more query, which
    // returns no rows.
    if (rows.size() < static_cast<size_t>(kBatch)) return check;
  }
}

// Upsert keyed on serial; updated is set to the current time on both insert and update.
void TRecordStore::PutTransmitter(const TTransmitter& T) {
  TWriteTransaction tx(*Db);
  Db->Run(
      "INSERT INTO qv_transmitters (serial, family, model, customer, updated)"
      " VALUES ($1, $2, $3, $4, $5) ON CONFLICT (serial) DO UPDATE SET family = excluded.family,"
      " model = excluded.model, customer = excluded.customer, updated = excluded.updated",
      {T.Serial, std::to_string(T.Family), T.Model, T.Customer, Now()});
  tx.Commit();
}

// Column order follows TTransmitter's fields: serial, family, model, customer.
std::optional<TTransmitter> TRecordStore::Transmitter(const std::string& Serial) {
  const auto rows = Db->Run(
      "SELECT serial, family, model, customer FROM qv_transmitters WHERE serial = $1", {Serial});
  if (rows.empty()) return std::nullopt;
  return TTransmitter{Text(rows[0][0]), static_cast<int>(Number(rows[0][1])), Text(rows[0][2]),
                      Text(rows[0][3])};
}

// A null Details is stored as "{}", so it reads back as an empty object instead of null.
void TRecordStore::PutInstrument(const TInstrument& I) {
  TWriteTransaction tx(*Db);
  Db->Run(
      "INSERT INTO qv_instruments (name, kind, model, serial, certificate, issuer, due, details)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (name) DO UPDATE SET"
      " kind = excluded.kind, model = excluded.model, serial = excluded.serial,"
      " certificate = excluded.certificate, issuer = excluded.issuer, due = excluded.due,"
      " details = excluded.details",
      {I.Name, I.Kind, I.Model, I.Serial, I.Certificate, I.Issuer, I.Due,
       I.Details.is_null() ? "{}" : Dump(I.Details)});
  tx.Commit();
}

std::vector<TInstrument> TRecordStore::Instruments() {
  std::vector<TInstrument> out;
  for (const auto& r : Db->Run("SELECT name, kind, model, serial, certificate, issuer, due,"
                               " details FROM qv_instruments ORDER BY name")) {
    out.push_back(InstrumentOf(r));
  }
  return out;
}

std::optional<TInstrument> TRecordStore::Instrument(const std::string& Name) {
  const auto rows = Db->Run(
      "SELECT name, kind, model, serial, certificate, issuer, due, details FROM qv_instruments"
      " WHERE name = $1",
      {Name});
  if (rows.empty()) return std::nullopt;
  return InstrumentOf(rows[0]);
}

// The default callback records the last issue's details again, or an empty object on a first
// issue, so each re-issue carries the same details forward.
TCertificateNumber TRecordStore::IssueCertificate(const std::string& RecordId) {
  return IssueCertificate(RecordId, [](const TIssue& I) {
    return I.Recorded.is_object() ? I.Recorded : TJson::object();
  });
}

// The lookup, the Issue callback and the insert share one write transaction: two benches cannot
// take the same number, and a throwing Issue leaves nothing written. A record with issues (17, 0)
// and (17, 1) gets (17, 2). A never-issued record, with 41 as the register's highest number, gets
// (42, 0). On an empty register MAX gives one NULL row, which reads as 0, so the first number is
// 1.
TCertificateNumber TRecordStore::IssueCertificate(
    const std::string& RecordId, const std::function<TJson(const TIssue&)>& Issue) {
  TWriteTransaction tx(*Db);
  TIssue issue;
  TCertificateNumber& n = issue.Number;
  const auto issued = Db->Run(
      "SELECT number, revision, details FROM qv_certificates WHERE record_id = $1"
      " ORDER BY revision DESC LIMIT 1",
      {RecordId});
  if (!issued.empty()) {
    n.Number = Number(issued[0][0]);
    n.Revision = static_cast<int>(Number(issued[0][1])) + 1;
    // Details that do not parse give null, the same value a first issue passes.
    issue.Recorded = ParseRecordText(Text(issued[0][2]));
  } else {
    const auto last = Db->Run("SELECT MAX(number) FROM qv_certificates");
    n.Number = (last.empty() ? 0 : Number(last[0][0])) + 1;
  }
  const TJson details = Issue(issue);
  Db->Run(
      "INSERT INTO qv_certificates (number, revision, record_id, issued, details)"
      " VALUES ($1, $2, $3, $4, $5)",
      {std::to_string(n.Number), std::to_string(n.Revision), RecordId, Now(),
       Dump(details.is_object() ? details : TJson::object())});
  tx.Commit();
  return n;
}

// Ordered by revision, so a record's first issue comes first.
std::vector<TCertificateNumber> TRecordStore::Certificates(const std::string& RecordId) {
  std::vector<TCertificateNumber> out;
  for (const auto& r : Db->Run("SELECT number, revision FROM qv_certificates WHERE record_id = $1"
                               " ORDER BY revision",
                               {RecordId})) {
    out.push_back({Number(r[0]), static_cast<int>(Number(r[1]))});
  }
  return out;
}

// qv_imports keeps, per path, how many bytes earlier imports consumed. Lines that start before
// that offset are read but skipped, so a file that grew is imported from where the last import
// stopped, and line numbers stay those of the whole file. A file that cannot be opened gives an
// empty report and touches nothing.
TImportReport TRecordStore::ImportJsonLines(const std::string& Path) {
  TImportReport report;
  std::ifstream in(Path, std::ios::binary);
  if (!in) return report;  // nothing to import
  // One transaction: an import cut short by a crash is done again whole, never half.
  TWriteTransaction tx(*Db);
  // The offset is read under the lock, so two benches importing the same file cannot both start
  // from the same offset.
  const auto done = Db->Run("SELECT bytes FROM qv_imports WHERE source = $1", {Path});
  const int64_t from = done.empty() ? 0 : Number(done[0][0]);
  in.seekg(0, std::ios::end);
  const int64_t size = static_cast<int64_t>(in.tellg());
  // Nothing new since the last import: the destructor rolls back a transaction that wrote nothing.
  if (size <= from) return report;
  // Line numbers count from the file's start, as an editor shows them.
  in.seekg(0);
  std::string line;
  long number = 0;
  int64_t offset = 0;
  int64_t consumed = from;
  while (std::getline(in, line)) {
    ++number;
    const int64_t start = offset;
    // The last line may lack its newline (a crash between the record and its end): it is
    // taken as it stands, whole record or damage.
    offset = std::min(size, offset + static_cast<int64_t>(line.size()) + 1);
    consumed = std::max(consumed, offset);
    // If from is 120 and the first line is 119 bytes plus its newline, that line starts at 0 and
    // is skipped; the next line starts at 120 and is read.
    if (start < from) continue;
    // A CRLF ending is dropped before parsing, so the kept text lacks the '\r'. Blank lines count
    // toward line numbers but are neither imported nor reported as damaged.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const TJson record = ParseRecordText(line);
    const std::string id = TextField(record, "id");
    // Text that is not an object, or an object without a string id, is damage. A line already kept
    // aside under the same source and number stays as it was.
    if (id.empty()) {
      Db->Run(
          "INSERT INTO qv_import_damage (source, line, text) VALUES ($1, $2, $3)"
          " ON CONFLICT (source, line) DO NOTHING",
          {Path, std::to_string(number), line});
      report.DamagedLines.push_back(number);
      continue;
    }
    // The lookup sees this transaction's own inserts, so an id repeated within the same file is
    // also counted here and not doubled.
    if (!Db->Run("SELECT 1 FROM qv_records WHERE id = $1", {id}).empty()) {
      ++report.AlreadyThere;
      continue;
    }
    // The line's own text is kept: what was written then, byte for byte.
    AppendLocked(id, record, line);
    ++report.Imported;
  }
  // consumed covers damaged lines and lines already there as well, so a later import does not read
  // them again. The offset commits or rolls back together with the records.
  Db->Run(
      "INSERT INTO qv_imports (source, bytes) VALUES ($1, $2)"
      " ON CONFLICT (source) DO UPDATE SET bytes = excluded.bytes",
      {Path, std::to_string(consumed)});
  tx.Commit();
  return report;
}

// Ordered by source and then line number.
std::vector<std::string> TRecordStore::ImportWarnings() {
  std::vector<std::string> out;
  for (const auto& r : Db->Run("SELECT source, line FROM qv_import_damage ORDER BY source, line")) {
    out.push_back(Text(r[0]) + " line " + Text(r[1]) + " is damaged and kept aside");
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> TRecordStore::Procedures() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : Db->Run("SELECT name, body FROM qv_procedures ORDER BY name")) {
    out.emplace_back(Text(r[0]), Text(r[1]));
  }
  return out;
}

std::optional<std::string> TRecordStore::Procedure(const std::string& Name) {
  return FirstText(Db->Run("SELECT body FROM qv_procedures WHERE name = $1", {Name}));
}

// Replaces only this name's row, so benches keeping different procedures at once do not overwrite
// each other.
void TRecordStore::PutProcedure(const std::string& Name, const std::string& Body) {
  WriteOne(
      "INSERT INTO qv_procedures (name, body, updated) VALUES ($1, $2, $3)"
      " ON CONFLICT (name) DO UPDATE SET body = excluded.body, updated = excluded.updated",
      {Name, Body, Now()});
}

// The whole file is read before the lock is taken. The path's presence in qv_imports, checked
// under the lock, limits the import to once per path even if the file changes later. Names already
// stored are kept, and RETURNING yields a row only for an inserted name, which is what added
// counts: a file with names a and b, where the store holds b, gives 1.
int TRecordStore::ImportProceduresFile(const std::string& Path) {
  std::ifstream in(PathFromUtf8(Path), std::ios::binary);
  if (!in) return 0;  // nothing to import
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TWriteTransaction tx(*Db);
  // Already imported: returning leaves tx uncommitted, and the destructor rolls back a transaction
  // that wrote nothing.
  if (!Db->Run("SELECT 1 FROM qv_imports WHERE source = $1", {Path}).empty()) return 0;
  int added = 0;
  const TJson all = ParseRecordText(text);
  if (all.is_object()) {
    for (const auto& [name, body] : all.items()) {
      const auto inserted = Db->Run(
          "INSERT INTO qv_procedures (name, body, updated) VALUES ($1, $2, $3)"
          " ON CONFLICT (name) DO NOTHING RETURNING name",
          {name, Dump(body), Now()});
      if (!inserted.empty()) ++added;
    }
  } else {
    Db->Run(
        "INSERT INTO qv_import_damage (source, line, text) VALUES ($1, 1, $2)"
        " ON CONFLICT (source, line) DO NOTHING",
        {Path, text});
  }
  // There is no ON CONFLICT here: the check above, made under the same lock, found no row for this
  // path.
  Db->Run("INSERT INTO qv_imports (source, bytes) VALUES ($1, $2)",
          {Path, std::to_string(text.size())});
  tx.Commit();
  return added;
}

std::optional<std::string> TRecordStore::Meta(const std::string& Key) {
  return FirstText(Db->Run("SELECT value FROM qv_meta WHERE key = $1", {Key}));
}

// Upsert keyed on key; the new value replaces the old one.
void TRecordStore::SetMeta(const std::string& Key, const std::string& Value) {
  WriteOne(
      "INSERT INTO qv_meta (key, value) VALUES ($1, $2)"
      " ON CONFLICT (key) DO UPDATE SET value = excluded.value",
      {Key, Value});
}

// Even a single statement takes the writers' lock, so it is ordered with appends, imports and
// issues.
void TRecordStore::WriteOne(const std::string& Sql, const std::vector<TSqlValue>& Params) {
  TWriteTransaction tx(*Db);
  Db->Run(Sql, Params);
  tx.Commit();
}

}  // namespace qvcal::journal
