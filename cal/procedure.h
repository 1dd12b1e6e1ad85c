// A calibration procedure: how the loads are brought and when a reading counts, kept by name
// beside the records and recorded with each run, so that a run states the procedure it
// followed as it was then.
//
//   preload cycles   before the first capture, the load goes to full load and back to zero
//                    this many times (a strain gauge settles its creep and hysteresis so)
//   dwell            after each load is on, readings start only this much later
//   steady rule      readings, spread, interval and time-out (cal/steady_reading.h); unset
//                    fields keep the command's own defaults
//
// Kept in the record store (journal/record_store.h), so that the benches that share a store
// share its procedures: one row per name, holding {"preload_cycles": 3, "dwell_s": 10,
// "readings": 5, "spread": 3, "interval_ms": 100, "settle_timeout_s": 30}. Keeping a procedure
// replaces that name's row only; two benches keeping the same name at once: the later wins.
#pragma once

#include <optional>
#include <string>

#include "journal/journal_record.h"
#include "journal/record_store.h"

namespace qvcal::cal {

inline constexpr int kMaxPreloadCycles = 20;
inline constexpr double kMaxDwellS = 3600;

struct TProcedure {
  std::string Name;  // empty: the run's own options, kept under no name
  int PreloadCycles = 0;
  double DwellS = 0;
  std::optional<long> Readings;
  std::optional<double> Spread;
  std::optional<long> IntervalMs;
  std::optional<double> SettleTimeoutS;
};

// The procedure as a run records it ("procedure" of its context) and as the file keeps it
// (without the name there: the name is the key).
journal::TJson ProcedureJson(const TProcedure& Procedure, bool WithName = true);
// False with Error for a field of the wrong type or out of its range; unknown fields are kept
// out.
bool ProcedureFromJson(const journal::TJson& Json, TProcedure& Procedure, std::string& Error);

// The procedure NAME from the store. False with Error when the store's procedures cannot be
// read or understood, or do not hold NAME.
bool FindProcedure(journal::TRecordStore& Store, const std::string& Name, TProcedure& Procedure,
                   std::string& Error);
// Adds or replaces Procedure (by its name) in the store. False with Error.
bool KeepProcedure(journal::TRecordStore& Store, const TProcedure& Procedure, std::string& Error);
// Every procedure in the store, by name (none yet: an empty object). False with Error.
bool ReadProcedures(journal::TRecordStore& Store, journal::TJson& All, std::string& Error);

}  // namespace qvcal::cal
