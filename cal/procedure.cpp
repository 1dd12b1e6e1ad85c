#include "cal/procedure.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include "base/whole_file.h"
#include "journal/journal_file.h"

namespace qvcal::cal {

namespace {

using journal::TJson;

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
  if (preload) p.PreloadCycles = static_cast<int>(std::lround(*preload));
  if (dwell) p.DwellS = *dwell;
  if (readings) p.Readings = std::lround(*readings);
  p.Spread = spread;
  if (interval) p.IntervalMs = std::lround(*interval);
  p.SettleTimeoutS = timeout;
  P = p;
  return true;
}

std::string ProceduresPath() {
  const journal::TJournalLocation where = journal::JournalLocation();
  if (where.Off || where.Path.empty()) return {};
  return (PathFromUtf8(where.Path).parent_path() / "procedures.json").string();
}

bool ReadProcedures(const std::string& Path, TJson& All, std::string& Error) {
  All = TJson::object();
  if (Path.empty()) {
    Error = "the records are off (QVCAL_JOURNAL=off), and procedures are kept with them";
    return false;
  }
  std::error_code ec;
  if (!std::filesystem::exists(PathFromUtf8(Path), ec)) return true;
  std::ifstream in(PathFromUtf8(Path), std::ios::binary);
  if (!in) {
    Error = "cannot read " + Path;
    return false;
  }
  All = TJson::parse(in, nullptr, false);
  if (All.is_discarded() || !All.is_object()) {
    All = TJson::object();
    Error = Path + " is not a JSON object of procedures";
    return false;
  }
  return true;
}

bool FindProcedure(const std::string& Path, const std::string& Name, TProcedure& Procedure,
                   std::string& Error) {
  TJson all;
  if (!ReadProcedures(Path, all, Error)) return false;
  if (!all.contains(Name)) {
    Error = "no procedure named '" + Name + "' in " + Path;
    return false;
  }
  Procedure.Name = Name;
  if (!ProcedureFromJson(all[Name], Procedure, Error)) {
    Error = Path + ", procedure '" + Name + "': " + Error;
    return false;
  }
  return true;
}

bool KeepProcedure(const std::string& Path, const TProcedure& Procedure, std::string& Error) {
  if (Procedure.Name.empty()) {
    Error = "a procedure is kept by its name";
    return false;
  }
  TJson all;
  if (!ReadProcedures(Path, all, Error)) return false;
  all[Procedure.Name] = ProcedureJson(Procedure, false);
  const std::string text = all.dump(2) + "\n";
  std::error_code ec;
  std::filesystem::create_directories(PathFromUtf8(Path).parent_path(), ec);
  if (WriteFileWhole(PathFromUtf8(Path), reinterpret_cast<const uint8_t*>(text.data()),
                     text.size()) != TWholeFileResult::Written) {
    Error = "cannot write " + Path;
    return false;
  }
  return true;
}

}  // namespace qvcal::cal
