#include "cal/run_context.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qvcal::cal {

namespace {

journal::TJson FiguresJson(const TRunFigures& F) {
  journal::TJson procedure = {{"rows_file", F.RowsFile}, {"cycles", F.Cycles}};
  if (F.TolerancePct) procedure["tolerance_pct"] = *F.TolerancePct;
  if (F.SteadyReadings) procedure["steady_readings"] = *F.SteadyReadings;
  if (F.SteadySpread) procedure["steady_spread"] = *F.SteadySpread;
  if (F.SettleTimeoutS) procedure["settle_timeout_s"] = *F.SettleTimeoutS;
  if (F.SteadyIntervalMs) procedure["interval_ms"] = *F.SteadyIntervalMs;
  return procedure;
}

}  // namespace

journal::TJson ConditionsJson(const TConditions& C) {
  journal::TJson json;
  if (C.TemperatureC) json["temperature_c"] = *C.TemperatureC;
  if (C.HumidityPct) json["humidity_pct"] = *C.HumidityPct;
  return json;
}

std::string OverdueText(const TOverdueReference& R) {
  return "reference " + R.Name + " (serial " + R.Serial + ", certificate " + R.Certificate +
         ") was due on " + R.Due;
}

journal::TJson InstrumentJson(const journal::TInstrument& I) {
  return {{"name", I.Name},
          {"kind", I.Kind},
          {"model", I.Model},
          {"serial", I.Serial},
          {"certificate", I.Certificate},
          {"issuer", I.Issuer},
          {"due", I.Due},
          {"details", I.Details}};
}

int ImportInstrumentsFile(journal::TRecordStore& Store, const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + Path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const journal::TJson file = journal::ParseRecordText(text);
  if (!file.is_object()) throw std::runtime_error(Path + " is not a JSON object");
  int n = 0;
  for (const auto& [key, value] : file.items()) {
    if (!value.is_object() || (!value.contains("serial") && !value.contains("certificate"))) {
      continue;
    }
    journal::TInstrument i;
    // The key says what the instrument is; the entry's own name is what certificates print
    // (a file entry without one is registered under its key).
    i.Kind = key;
    i.Model = journal::TextField(value, "name");
    i.Name = i.Model.empty() ? key : i.Model;
    i.Serial = journal::TextField(value, "serial");
    i.Certificate = journal::TextField(value, "certificate");
    i.Issuer = journal::TextField(value, "issuer");
    i.Due = journal::TextField(value, "due");
    i.Details = value;
    Store.PutInstrument(i);
    ++n;
  }
  return n;
}

TRunContext BuildRunContext(journal::TRecordStore& Store, const TRunContextInput& Input) {
  // The instruments file joins an empty register once; afterwards the register is the source.
  std::error_code ec;
  if (!Input.InstrumentsFile.empty() && !Store.Meta("instruments_imported") &&
      std::filesystem::exists(Input.InstrumentsFile, ec) && Store.Instruments().empty()) {
    ImportInstrumentsFile(Store, Input.InstrumentsFile);
    Store.SetMeta("instruments_imported", Input.InstrumentsFile);
  }
  TRunContext run;
  journal::TJson listed = journal::TJson::array();
  journal::TJson overrides = journal::TJson::array();
  for (const journal::TInstrument& i : Store.Instruments()) {
    listed.push_back(InstrumentJson(i));
    // Dates are "YYYY-MM-DD", so their text order is their order in time.
    if (i.Due.empty() || i.Due >= Input.Today) continue;
    run.Overdue.push_back({i.Name, i.Serial, i.Certificate, i.Due});
    overrides.push_back({{"rule", "reference past its due date"},
                         {"instrument", i.Name},
                         {"due", i.Due},
                         {"by", Input.OperatorName}});
  }
  if (!run.Overdue.empty() && !Input.AllowOverdue) {
    run.Refused = true;
    return run;
  }
  // "register": the reference instruments registered at the run; the ones it read from (the
  // meter) are added under "instruments" as they are used.
  run.Context = {{"register", listed}, {"procedure", FiguresJson(Input.Figures)}};
  if (journal::TJson conditions = ConditionsJson(Input.Conditions); !conditions.is_null()) {
    run.Context["conditions"] = conditions;
  }
  if (!overrides.empty()) run.Context["overrides"] = overrides;
  return run;
}

}  // namespace qvcal::cal
