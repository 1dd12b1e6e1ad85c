// The context a calibration or verification run is recorded with, the same in qvctl and the
// window: the register of reference instruments as it stands at the run, the procedure's
// figures, the conditions of the room, and any rule the operator overrode.
//
// A reference instrument past its due date refuses the run, before the transmitter is touched,
// unless the operator asks to go on; the record then keeps the override and who asked for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "journal/journal_record.h"
#include "journal/record_store.h"

namespace qvcal::cal {

// What the run is done by: the figures the operator chose (none left out is written).
struct TRunFigures {
  std::string RowsFile;
  long Cycles = 1;
  std::optional<double> TolerancePct;
  std::optional<long> SteadyReadings;
  std::optional<double> SteadySpread;
  std::optional<double> SettleTimeoutS;
  std::optional<long> SteadyIntervalMs;
};

// The room as the operator read it; what was not read is left out of the record.
struct TConditions {
  std::optional<double> TemperatureC;
  std::optional<double> HumidityPct;
};

struct TRunContextInput {
  std::string Today;  // "YYYY-MM-DD" (UTC): a due date before it is past
  bool AllowOverdue = false;
  std::string OperatorName;  // recorded with an override
  TRunFigures Figures;
  TConditions Conditions;
  // The instruments file of earlier versions, imported once into an empty register ("": none).
  std::string InstrumentsFile;
};

// A reference instrument whose certificate was due before the run's day.
struct TOverdueReference {
  std::string Name, Serial, Certificate, Due;
};

// "reference NAME (serial S, certificate C) was due on D", as qvctl says it.
std::string OverdueText(const TOverdueReference& Reference);

struct TRunContext {
  // The references past their due date; the front ends word the refusal or the warning.
  std::vector<TOverdueReference> Overdue;
  // True when an overdue reference stops the run (no override asked): Context is then empty.
  bool Refused = false;
  // {"register": [...], "procedure": {...}, "conditions": {...}, "overrides": [...]}.
  journal::TJson Context;
};

// Reads the register of Store (importing Input.InstrumentsFile into it first when the
// register is empty and none was imported before). Throws journal::TStoreError when the store
// cannot be read and std::runtime_error for an instruments file that cannot be read.
TRunContext BuildRunContext(journal::TRecordStore& Store, const TRunContextInput& Input);

// {"temperature_c": X, "humidity_pct": Y}, each only when given; null when neither is.
journal::TJson ConditionsJson(const TConditions& Conditions);

// A register entry as records and `instrument list` show it.
journal::TJson InstrumentJson(const journal::TInstrument& Instrument);

// Registers the reference instruments of an instruments file of earlier versions: each member
// that is an object naming a serial or a certificate ("current_meter", "force_machine") under
// its member's name, with the whole object kept for the uncertainty figures. The number
// registered. Throws std::runtime_error for a file that cannot be read or is no JSON object.
int ImportInstrumentsFile(journal::TRecordStore& Store, const std::string& Path);

}  // namespace qvcal::cal
