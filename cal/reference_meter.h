// The reference meter of a calibration or verification run, as the record keeps it: who the
// instrument said it is, where it was reached, and whether the register of reference
// instruments holds it. A meter that is not in the register is used, with a warning, and
// recorded by the identity it gave; a run without a meter records that its readings are the
// transmitter's own.
#pragma once

#include <string>

#include "journal/journal_record.h"
#include "meter/meter.h"

namespace qvcal::cal {

struct TMeterMatch {
  bool Registered = false;
  journal::TJson Entry;  // the register's entry (name, serial, certificate, due), or null
  std::string Warning;   // set when the meter is not in the register
};

// Register: the instruments known, either an array of entries or an object whose values are
// entries ({"current_meter": {...}, "force_machine": {...}}); an entry matches by its
// "serial" (blanks and case aside), and by its "model" too where it gives one. A meter that
// gave no serial number matches nothing.
TMeterMatch MatchMeter(const meter::TMeterIdentity& Identity, const journal::TJson& Register);

// {"role": "current_meter", "maker", "model", "serial", "firmware", "identity" (the whole
// answer), "address", "registered", and the register's "name", "certificate", "due"}.
journal::TJson MeterRecordJson(const meter::TMeterIdentity& Identity, const std::string& Address,
                               const TMeterMatch& Match);

// What a verification's "reference" says: {"readings": "meter", "meter": {...}} or
// {"readings": "transmitter"} (the transmitter's own values over the serial link).
journal::TJson ReadingsReferenceJson(const journal::TJson* Meter);

}  // namespace qvcal::cal
