/*
 * Looks up a meter's reported identity in the register of reference instruments and builds the
 * JSON a run records for the meter and for the source of its readings. MatchMeter walks the
 * register, whether it is an array or an object, and returns the first entry Matches accepts.
 * Matches compares serial and model after Folded has stripped whitespace and uppercased both
 * sides. MeterRecordJson then copies the matched entry's certificate fields through Field.
 */
#include "cal/reference_meter.h"

#include <algorithm>
#include <cctype>

namespace qvcal::cal {

namespace {

std::string Folded(const std::string& Text) {
  std::string s;
  for (char c : Text) {
    if (!std::isspace(static_cast<unsigned char>(c))) {
      s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  return s;
}

std::string Field(const journal::TJson& Entry, const char* Key) {
  if (!Entry.is_object() || !Entry.contains(Key)) return {};
  const journal::TJson& v = Entry[Key];
  if (v.is_string()) return v.get<std::string>();
  // A number in the register is compared as its JSON text, so serial 12345 matches a meter
  // reporting "12345".
  if (v.is_number()) return v.dump();
  return {};
}

bool Matches(const meter::TMeterIdentity& Identity, const journal::TJson& Entry) {
  const std::string serial = Folded(Field(Entry, "serial"));
  if (serial.empty() || serial != Folded(Identity.Serial)) return false;
  const std::string model = Folded(Field(Entry, "model"));
  // An entry without a model matches on its serial alone.
  return model.empty() || model == Folded(Identity.Model);
}

}  // namespace

TMeterMatch MatchMeter(const meter::TMeterIdentity& Identity, const journal::TJson& Register) {
  TMeterMatch m;
  if (!Identity.Serial.empty() && (Register.is_array() || Register.is_object())) {
    for (const auto& entry : Register) {
      if (Matches(Identity, entry)) {
        m.Registered = true;
        m.Entry = entry;
        return m;
      }
    }
  }
  m.Warning = "the meter " + Identity.Describe() +
              " is not in the register of reference instruments; its readings are recorded "
              "by the identity it gave";
  return m;
}

journal::TJson MeterRecordJson(const meter::TMeterIdentity& Identity, const std::string& Address,
                               const TMeterMatch& Match) {
  journal::TJson j = {
      {"role", "current_meter"},   {"maker", Identity.Maker},       {"model", Identity.Model},
      {"serial", Identity.Serial}, {"firmware", Identity.Firmware}, {"identity", Identity.Text},
      {"address", Address},        {"registered", Match.Registered}};
  // Only non-empty register fields are added; with no match, Entry is not an object, so Field
  // yields nothing and none of these keys appear.
  for (const char* key : {"name", "certificate", "issuer", "due"}) {
    const std::string v = Field(Match.Entry, key);
    if (!v.empty()) j[key] = v;
  }
  return j;
}

journal::TJson ReadingsReferenceJson(const journal::TJson* Meter) {
  if (!Meter) return {{"readings", "transmitter"}};
  return {{"readings", "meter"}, {"meter", *Meter}};
}

}  // namespace qvcal::cal
