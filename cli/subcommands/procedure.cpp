// qvctl procedure [NAME [--preload N] [--dwell-s S] [--readings N] [--spread X]
// [--interval-ms MS] [--settle-timeout-s S]]: the calibration procedures kept by name in the
// record store. With settings: NAME is kept with them (replacing what it held); NAME
// alone: shows it; nothing: lists every procedure.
#include "cal/procedure.h"

#include <CLI/CLI.hpp>

#include "cli/cli_error.h"
#include "cli/guided_setup.h"
#include "cli/load_step.h"
#include "cli/option_checks.h"
#include "cli/subcommands/subcommands.h"

namespace qvcal::cli {

namespace {

void Declare(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_option("NAME", Opt.ProcedureName, "the procedure")->check(NotEmpty("a name"));
  DeclareProcedureOptions(Sub, Opt);
}

bool AnySetting(const TCliOptions& Opt) {
  return Opt.PreloadCycles || Opt.DwellS || Opt.Readings || Opt.Spread || Opt.SteadyIntervalMs ||
         Opt.SettleTimeoutS;
}

void Check(TCliOptions& Opt) {
  if (Opt.ProcedureName.empty() && AnySetting(Opt)) Usage("procedure settings want a NAME");
}

std::string Text(const std::string& Name, const journal::TJson& P) {
  std::string s = Name + ":";
  for (const auto& [key, value] : P.items()) {
    if (key == "name" || value.is_null()) continue;
    s += " " + key + " " + (value.is_number() ? FormatNumber(value.get<double>()) : value.dump());
  }
  return s;
}

void Run(const TCliOptions& Opt, TConsole& Con, const TCliEnvironment&) {
  const std::unique_ptr<journal::TRecordStore> store = ProcedureStore();
  std::string error;
  if (AnySetting(Opt)) {
    const cal::TProcedure p = ProcedureOf(Opt);
    if (!cal::KeepProcedure(*store, p, error)) throw TCliError(kExitUsage, error);
    const journal::TJson json = cal::ProcedureJson(p);
    Con.Print(Opt.Json ? JsonLine(json, FormatNumber) : "kept " + Text(p.Name, json));
    return;
  }
  if (!Opt.ProcedureName.empty()) {
    cal::TProcedure p;
    if (!cal::FindProcedure(*store, Opt.ProcedureName, p, error))
      throw TCliError(kExitUsage, error);
    const journal::TJson json = cal::ProcedureJson(p);
    Con.Print(Opt.Json ? JsonLine(json, FormatNumber) : Text(p.Name, json));
    return;
  }
  journal::TJson all;
  if (!cal::ReadProcedures(*store, all, error)) throw TCliError(kExitUsage, error);
  if (Opt.Json) {
    Con.Print(JsonLine(all, FormatNumber));
    return;
  }
  if (all.empty()) Con.Print("no procedures kept in " + store->Where());
  for (const auto& [name, p] : all.items()) Con.Print(Text(name, p));
}

}  // namespace

TCommandEntry ProcedureCommand() {
  return {"procedure", TCommand::Procedure, kOffline, Declare, Check, Run, nullptr};
}

}  // namespace qvcal::cli
