/*
 * Converts a TJournalRecord into the JSON object stored for it, and reads table images back from
 * such objects. RecordToJson writes its fields in a fixed order into an ordered_json, leaving out
 * empty strings and unset optionals and choosing family-specific keys. HexOf and ImageOfRecord are
 * the two directions of the image's hex text. BeforeOfRecord picks out the table found before an
 * operation.
 */
#include "journal/journal_record.h"

#include <cmath>

#include "qvcal_version.h"

namespace qvcal::journal {

std::string ProgramVersion() {
  return QVCAL_VERSION;
}

// Two lowercase digits per byte, high nibble first: {0x0A, 0xF3} gives "0af3", and no bytes give
// "".
std::string HexOf(const std::vector<uint8_t>& Bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(Bytes.size() * 2);
  for (const uint8_t b : Bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

namespace {

// The check a table image carries in its last word: the first family's entry 4095 (the
// checksum), the second's word 31 (the CRC).
uint16_t StoredCheck(const std::vector<uint8_t>& Image) {
  const size_t n = Image.size();
  // Little-endian: a tail of 0x34, 0x12 gives 0x1234, and fewer than two bytes give 0.
  return n < 2 ? 0 : static_cast<uint16_t>(Image[n - 2] | Image[n - 1] << 8);
}

}  // namespace

TJson RecordToJson(const TJournalRecord& Record, const std::string& Id, const std::string& Time) {
  TJson j;
  // ordered_json keeps insertion order, so id and time lead every object.
  j["id"] = Id;
  j["time"] = Time;
  j["program"] = Record.Program;
  j["version"] = ProgramVersion();
  j["operation"] = Record.Operation;
  j["port"] = Record.Port;
  j["family"] = Record.Family;
  // Family 1 writes ident; any other family value writes mode.
  if (Record.Family == 1) {
    j["ident"] = Record.Ident;
  } else {
    j["mode"] = Record.Mode;
  }
  const TTransmitterIdentity& who = Record.Identity;
  if (!who.Serial.empty()) j["serial"] = who.Serial;
  if (!who.Model.empty()) j["model"] = who.Model;
  if (!who.Customer.empty()) j["customer"] = who.Customer;
  if (!who.Operator.empty()) j["operator"] = who.Operator;
  if (Record.Mode24) j["range"] = *Record.Mode24 ? "0..24 mA" : "4..20 mA";
  if (!Record.Rows.empty()) {
    TJson rows = TJson::array();
    for (const auto& r : Record.Rows) {
      rows.push_back(
          {{"load", r.Load}, {"current_ma", r.CurrentMa}, {"code", r.Code}, {"ticked", r.Ticked}});
    }
    j["rows"] = std::move(rows);
  }
  if (!Record.Points.empty()) {
    TJson points = TJson::array();
    // Each point is written as a two-element array [input, output], not as an object.
    for (const auto& p : Record.Points) points.push_back({p.InputCode, p.OutputCode});
    j["points"] = std::move(points);
  }
  if (!Record.Image.empty()) {
    j["image"] = HexOf(Record.Image);
    // The key depends on the family, and the check is written only together with an image.
    if (Record.Check) j[Record.Family == 1 ? "checksum" : "crc"] = *Record.Check;
  }
  if (!Record.BeforeImage.empty()) {
    TJson before;
    before["image"] = HexOf(Record.BeforeImage);
    // The before table's check is read from its own last word, not computed.
    before[Record.Family == 1 ? "checksum" : "crc"] = StoredCheck(Record.BeforeImage);
    if (Record.BeforeActive) before["table_active"] = *Record.BeforeActive;
    if (!Record.BeforeFile.empty()) before["file"] = Record.BeforeFile;
    j["before"] = std::move(before);
  } else if (Record.BeforeUnread) {
    // A string rather than an object, so BeforeOfRecord and ImageOfRecord find no before table in
    // it.
    j["before"] = "unread";
  }
  if (Record.ZeroCode) j["zero_code"] = *Record.ZeroCode;
  if (!Record.Source.empty()) j["source"] = Record.Source;
  if (!Record.Verification.is_null()) j["verification"] = Record.Verification;
  if (!Record.Context.is_null()) j["context"] = Record.Context;
  if (!Record.Completes.empty()) j["completes"] = Record.Completes;
  // A started record says what may have happened: until its completing record follows, the
  // table may have changed.
  j["outcome"] = Record.State == "started" ? "started" : Record.Done ? "done" : "refused";
  if (!Record.Message.empty()) j["message"] = Record.Message;
  if (!Record.Readback.empty()) j["readback"] = Record.Readback;
  // Rounded to milliseconds: 1.23456 s gives llround(1234.56) = 1235, so 1.235.
  j["duration_s"] = static_cast<double>(std::llround(Record.DurationS * 1000)) / 1000;
  return j;
}

const TJson& BeforeOfRecord(const TJson& Record) {
  // A static null lets a reference be returned for any input, including a non-object or "before":
  // "unread".
  static const TJson kNone;
  if (!Record.is_object()) return kNone;
  const auto it = Record.find("before");
  return it != Record.end() && it->is_object() ? *it : kNone;
}

std::vector<uint8_t> ImageOfRecord(const TJson& Record) {
  if (!Record.is_object()) return {};
  const auto it = Record.find("image");
  if (it == Record.end() || !it->is_string()) return {};
  const std::string& hex = it->get_ref<const std::string&>();
  // An odd length, like any non-hex character below, yields an empty image, never a partial one.
  // Upper and lower case both decode: "0aF3" gives {0x0A, 0xF3}.
  if (hex.size() % 2) return {};
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]);
    const int lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return {};
    bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return bytes;
}

}  // namespace qvcal::journal
