// The calibration records in a database: one chain of records (each with a SHA-256 hash over
// its text and the hash of the record before it), the transmitters' identities, the register
// of reference instruments and the register of certificate numbers. One class over either back
// end (sql_connection.h): an SQLite file per account, or a lab's PostgreSQL server; the schema
// carries its version and is brought forward when an older one is opened.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "journal/journal_record.h"
#include "journal/sql_connection.h"

namespace qvcal::journal {

// The schema this program writes; an older database is migrated forward on opening, a newer
// one is refused (a newer program's records would be misread).
constexpr int kSchemaVersion = 3;

struct TTransmitter {
  std::string Serial;
  int Family = 0;
  std::string Model;
  std::string Customer;
};

struct TInstrument {
  std::string Name;  // the register's key, e.g. "multimeter"
  std::string Kind;  // "meter", "force machine", ...
  std::string Model;
  std::string Serial;
  std::string Certificate;  // its calibration certificate
  std::string Issuer;       // who issued that certificate
  std::string Due;          // "YYYY-MM-DD": the certificate's due date
  TJson Details;            // anything else (accuracy figures for the uncertainty budget)
};

struct TCertificateNumber {
  int64_t Number = 0;
  int Revision = 0;  // 0: first issue; each re-issue one more
};
// "QVC-000042", and "QVC-000042 rev. 1" for a re-issue.
std::string CertificateText(const TCertificateNumber& Number);

struct TChainCheck {
  bool Intact = true;
  int64_t Records = 0;    // records checked
  int64_t BrokenSeq = 0;  // the first broken record's position (1 = first)
  std::string BrokenId;
  std::string Why;
};

struct TImportReport {
  int64_t Imported = 0;
  int64_t AlreadyThere = 0;        // lines whose record the store already held
  std::vector<long> DamagedLines;  // line numbers, kept aside in the store
};

class TRecordStore {
 public:
  // Where: a file path (SQLite) or a postgresql:// URL. Creates or migrates the schema.
  // Throws TStoreError.
  static std::unique_ptr<TRecordStore> Open(const std::string& Where);
  explicit TRecordStore(std::unique_ptr<TSqlConnection> Db);

  std::string Where() const { return Db->Where(); }

  // Appends Record (a JSON object holding at least "id") at the end of the chain, as one
  // transaction. Returns its position.
  int64_t Append(const TJson& Record);
  // Every record (Serial non-empty: that transmitter's), in the order written.
  std::vector<TJson> Records(const std::string& Serial = "");
  std::optional<TJson> Record(const std::string& Id);
  // Walks the chain from the first record; names the first one that does not hold.
  TChainCheck Check();

  void PutTransmitter(const TTransmitter& Transmitter);
  std::optional<TTransmitter> Transmitter(const std::string& Serial);

  void PutInstrument(const TInstrument& Instrument);
  std::vector<TInstrument> Instruments();
  std::optional<TInstrument> Instrument(const std::string& Name);

  // The certificate number for a calibration record: the next of the register on the first
  // issue, the same number with the next revision on each re-issue. Atomic across benches.
  TCertificateNumber IssueCertificate(const std::string& RecordId);
  // The same in one write transaction with the issue itself, so that the register's sequence
  // has no gap: Issue is given the number (or revision) and the details the record's last issue
  // recorded (null on a first issue), makes the certificate's files, and returns the details to
  // record with this issue (what the certificate printed that the records do not hold: the
  // laboratory, the authoriser, the decision rule). When Issue throws, no number is taken and
  // the exception passes on.
  struct TIssue {
    TCertificateNumber Number;
    TJson Recorded;
  };
  TCertificateNumber IssueCertificate(const std::string& RecordId,
                                      const std::function<TJson(const TIssue&)>& Issue);
  // The issues so far (none: never issued), oldest first.
  std::vector<TCertificateNumber> Certificates(const std::string& RecordId);

  // Imports a journal of JSON Lines (the files of earlier versions): every line not imported
  // yet, once; a record the store already holds (same id) is not doubled; a damaged line is
  // kept aside in the store and named by its number. A file that grew since is imported from
  // where the last import stopped.
  TImportReport ImportJsonLines(const std::string& Path);
  // The damaged lines kept aside by imports: "FILE line N is damaged and kept aside".
  std::vector<std::string> ImportWarnings();

  // The calibration procedures kept by name (their fields: cal/procedure.h), each as the text
  // of its JSON, by name. Keeping one replaces that name only: two benches keeping different
  // procedures at once lose neither.
  std::vector<std::pair<std::string, std::string>> Procedures();
  std::optional<std::string> Procedure(const std::string& Name);
  void PutProcedure(const std::string& Name, const std::string& Body);
  // A procedures file of earlier versions (a JSON object of NAME: procedure, kept beside the
  // records), once: each name the store does not hold yet is added as it stands, and the
  // store's own are kept. A file that is not a JSON object is kept aside whole, as a damaged
  // line of an import is. Returns the names added.
  int ImportProceduresFile(const std::string& Path);

  // A value the store keeps for the programs (settings shared by the benches).
  std::optional<std::string> Meta(const std::string& Key);
  void SetMeta(const std::string& Key, const std::string& Value);

 private:
  void Migrate();
  void MigrateData(int ToVersion);
  // One statement as a write transaction of its own (under the writers' lock).
  void WriteOne(const std::string& Sql, const std::vector<TSqlValue>& Params);
  int64_t AppendLocked(const std::string& Id, const TJson& Record, const std::string& Text);

  std::unique_ptr<TSqlConnection> Db;
};

// Parses one record's text; null when it is not a JSON object or is nested deeper than any
// record is (a line nested thousands deep costs only itself, not the program's stack).
TJson ParseRecordText(const std::string& Text);

}  // namespace qvcal::journal
