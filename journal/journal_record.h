// One record of the calibration journal: what an operation sent to a transmitter's table and
// how it ended, and its JSON form (one object per line of the journal).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace qvcal::journal {

using TJson = nlohmann::ordered_json;

// A row of the point table as the operator left it.
struct TJournalRow {
  double Load = 0;       // in the operator's unit (t·f)
  double CurrentMa = 0;  // the row's current
  int32_t Code = 0;      // the captured input code (0: none)
  bool Ticked = false;
};

struct TJournalPoint {
  uint32_t InputCode = 0;
  uint32_t OutputCode = 0;
};

// The transmitter an operation concerns, as the operator entered it once for that transmitter:
// what pairs an as-found run with the calibration and the as-left run, and what restore checks.
struct TTransmitterIdentity {
  std::string Serial;
  std::string Model;
  std::string Customer;
  std::string Operator;  // who did the work
};

struct TJournalRecord {
  std::string Operation;  // "write", "load", "restore", "zero set", "zero reset", "zero correct",
                          // "erase", "verify"
  std::string Program;    // "qvctl" or "qvcal"
  std::string Port;
  int Family = 0;              // 1 or 2
  std::string Ident;           // first family: the identification
  std::string Mode;            // second family: the mode's name
  std::optional<bool> Mode24;  // first family: 0..24 mA (true) or 4..20 mA
  std::vector<TJournalRow> Rows;
  std::vector<TJournalPoint> Points;  // the points the table was built from
  std::vector<uint8_t> Image;         // the whole table image sent (empty: none sent)
  std::optional<uint16_t> Check;      // the image's checksum (first family) or CRC (second)
  std::optional<int32_t> ZeroCode;    // zero correct: the new 4 mA input code
  std::string Source;                 // load: the file; restore: the record restored
  // verify: the run (as-found or as-left), every reading and the figures and verdict, as the
  // command prints them with --json (null: none).
  TJson Verification;
  bool Done = false;
  std::string Message;   // refused: the system's message
  std::string Readback;  // "match", "mismatch", "skipped" or "" (not asked for)
  // The table the transmitter held before the operation replaced it, read just before: what
  // restoring the record's "before" puts back. Empty: not read (see BeforeUnread).
  std::vector<uint8_t> BeforeImage;
  std::optional<bool> BeforeActive;  // first family: whether that table was active
  std::string BeforeFile;            // where that table is kept as a ".trr" file (backup folder)
  bool BeforeUnread = false;         // it could not be read, and the operation went on
  double DurationS = 0;
  TTransmitterIdentity Identity;
  // What the run used, recorded when it happened: {"instruments": [...], "conditions": {...},
  // "procedure": {...}, "overrides": [...]} (null: nothing recorded).
  TJson Context;
  // Set by the journal: "started" for the record written before a transmitter is touched;
  // a completing record names the started one in Completes.
  std::string State;
  std::string Completes;
  // Set once the record has been appended (the table write sequence appends its own).
  bool Appended = false;
  // The operation went on without a record on the operator's explicit request.
  bool Unrecorded = false;
};

// The program's version as the journal records it.
std::string ProgramVersion();

// The record as a JSON object, with its id and UTC time in front.
TJson RecordToJson(const TJournalRecord& Record, const std::string& Id, const std::string& Time);

// The table image of a record (hex in "image"); empty when it has none or it is not valid hex.
// Record may also be a record's "before" object: the table found before the operation.
std::vector<uint8_t> ImageOfRecord(const TJson& Record);
// A record's "before" object: {"image", "checksum" or "crc", "table_active" (first family)};
// null when the record holds no table read before.
const TJson& BeforeOfRecord(const TJson& Record);

std::string HexOf(const std::vector<uint8_t>& Bytes);

// A record's field as text ("" when absent or of another type) and as a number (Default when
// absent or of another type): a field of an unexpected type costs only that field.
std::string TextField(const TJson& Record, const char* Key);
int64_t IntField(const TJson& Record, const char* Key, int64_t Default = 0);

}  // namespace qvcal::journal
