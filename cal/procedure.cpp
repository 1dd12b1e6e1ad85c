/*
 * Converts calibration procedures between TProcedure and JSON, and reads, finds and keeps them by
 * name in a record store. ProcedureFromJson checks each field against its range with Number and
 * fills a fresh TProcedure, which is copied over the caller's only when every field passes.
 * FindProcedure parses the stored text and runs it through that check, while KeepProcedure stores
 * ProcedureJson without the name, since the name is the row's key. FromStore turns store
 * exceptions into an Error string, so every entry point reports failure as false.
 */
#include "cal/procedure.h"

#include <cmath>

namespace qvcal::cal {

namespace {

using journal::TJson;

// A missing or null key passes and leaves Out untouched; otherwise the value must be a finite
// number within Min..Max inclusive, so readings of 0 fail their 1..1000 range.
bool Number(const TJson& J, const char* Key, double Min, double Max, std::optional<double>& Out,
            std::string& Error) {
  if (!J.contains(Key) || J[Key].is_null()) return true;
  const TJson& v = J[Key];
  if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < Min ||
      v.get<double>() > Max) {
    Error = std::string("\"") + Key + "\" is not a number in " + std::to_string(Min) + ".." +
            std::to_string(Max);
    return false;
  }
  Out = v.get<double>();
  return true;
}

}  // namespace

TJson ProcedureJson(const TProcedure& P, bool WithName) {
  TJson j = TJson::object();
  if (WithName) j["name"] = P.Name.empty() ? TJson(nullptr) : TJson(P.Name);
  j["preload_cycles"] = P.PreloadCycles;
  j["dwell_s"] = P.DwellS;
  j["readings"] = P.Readings ? TJson(*P.Readings) : TJson(nullptr);
  j["spread"] = P.Spread ? TJson(*P.Spread) : TJson(nullptr);
  j["interval_ms"] = P.IntervalMs ? TJson(*P.IntervalMs) : TJson(nullptr);
  j["settle_timeout_s"] = P.SettleTimeoutS ? TJson(*P.SettleTimeoutS) : TJson(nullptr);
  return j;
}

bool ProcedureFromJson(const TJson& J, TProcedure& P, std::string& Error) {
  if (!J.is_object()) {
    Error = "a procedure is a JSON object";
    return false;
  }
  // Building into a local leaves P unchanged when a later field fails; the name is carried over
  // because ProcedureFromJson never reads one from the JSON.
  TProcedure p;
  p.Name = P.Name;
  std::optional<double> preload, dwell, readings, spread, interval, timeout;
  if (!Number(J, "preload_cycles", 0, kMaxPreloadCycles, preload, Error) ||
      !Number(J, "dwell_s", 0, kMaxDwellS, dwell, Error) ||
      !Number(J, "readings", 1, 1000, readings, Error) ||
      !Number(J, "spread", 0, 65535, spread, Error) ||
      !Number(J, "interval_ms", 1, 60000, interval, Error) ||
      !Number(J, "settle_timeout_s", 0.001, 86400, timeout, Error)) {
    return false;
  }
  // Counts are rounded to the nearest whole number, so 2.6 preload cycles becomes 3.
  if (preload) p.PreloadCycles = static_cast<int>(std::lround(*preload));
  if (dwell) p.DwellS = *dwell;
  if (readings) p.Readings = std::lround(*readings);
  // An absent spread or time-out stays unset, as in the fresh TProcedure, rather than keeping the
  // caller's earlier value.
  p.Spread = spread;
  if (interval) p.IntervalMs = std::lround(*interval);
  p.SettleTimeoutS = timeout;
  P = p;
  return true;
}

namespace {

// A store's fault as the caller's Error; false then.
template <typename F>
bool FromStore(std::string& Error, F&& Do) {
  try {
    Do();
  } catch (const std::exception& e) {
    Error = e.what();
    return false;
  }
  return true;
}

}  // namespace

bool ReadProcedures(journal::TRecordStore& Store, TJson& All, std::string& Error) {
  All = TJson::object();
  std::vector<std::pair<std::string, std::string>> kept;
  if (!FromStore(Error, [&] { kept = Store.Procedures(); })) return false;
  for (const auto& [name, body] : kept) {
    TJson j = TJson::parse(body, nullptr, false);
    // A damaged one is listed as such, never dropped from the list unseen.
    All[name] = j.is_discarded() ? TJson(body) : std::move(j);
  }
  return true;
}

bool FindProcedure(journal::TRecordStore& Store, const std::string& Name, TProcedure& Procedure,
                   std::string& Error) {
  std::optional<std::string> body;
  if (!FromStore(Error, [&] { body = Store.Procedure(Name); })) return false;
  if (!body) {
    Error = "no procedure named '" + Name + "' is kept in " + Store.Where();
    return false;
  }
  const TJson j = TJson::parse(*body, nullptr, false);
  Procedure.Name = Name;
  // Text that is not JSON is passed on as null, which ProcedureFromJson refuses as not an object.
  if (!ProcedureFromJson(j.is_discarded() ? TJson(nullptr) : j, Procedure, Error)) {
    Error = "procedure '" + Name + "': " + Error;
    return false;
  }
  return true;
}

bool KeepProcedure(journal::TRecordStore& Store, const TProcedure& Procedure, std::string& Error) {
  if (Procedure.Name.empty()) {
    Error = "a procedure is kept by its name";
    return false;
  }
  return FromStore(
      Error, [&] { Store.PutProcedure(Procedure.Name, ProcedureJson(Procedure, false).dump()); });
}

}  // namespace qvcal::cal
