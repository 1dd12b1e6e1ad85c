/*
 * Declares the command-line options that calibrate and verify share, and prepares what a guided
 * run needs before the transmitter is touched: the rows with their input codes cleared, the
 * reference meter matched against a register of instruments, and the source of the operator's
 * answers. ApplyProcedure fills only the options still unset after parsing, so values typed on the
 * command line win over a kept procedure's. ProcedureOf then reads the merged options back as the
 * procedure the run's record states. Failures surface as TCliError, mostly kExitUsage.
 */
#include "cli/guided_setup.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <fstream>

#include "certificate/certificate_settings.h"
#include "cli/cli_error.h"
#include "cli/option_checks.h"
#include "cli/terminal.h"
#include "journal/journal_file.h"
#include "meter/meter.h"

namespace qvcal::cli {

void DeclareGuidedOptions(CLI::App& Sub, TCliOptions& Opt) {
  AddModeOption(Sub, Opt.Mode24);
  Sub.add_option("--on-load", Opt.OnLoad, "the command that brings each load")
      ->check(NotEmpty("a command"));
  DeclareProcedureOptions(Sub, Opt);
  Sub.add_option("--procedure", Opt.ProcedureName,
                 "a kept procedure: preload, dwell and steady rule (qvctl procedure)")
      ->check(NotEmpty("a procedure's name"));
  // The address is parsed here with the same parser OpenReferenceMeter uses, so a malformed
  // address is refused while the command line is read; the parsed source is thrown away, and an
  // empty string tells CLI11 the text is accepted.
  auto* meter =
      Sub.add_option("--meter", Opt.Meter,
                     "the reference meter: serial:PORT[,BAUD] or tcp:HOST[:PORT]")
          ->check(CLI::Validator(
              [](std::string& Text) {
                meter::TMeterSource source;
                std::string error;
                return meter::ParseMeterAddress(Text, source, error) ? std::string() : error;
              },
              "ADDRESS"));
  // Giving both --meter and --meter-cmd is a usage error here. Otherwise OpenReferenceMeter would
  // quietly prefer the command.
  Sub.add_option("--meter-cmd", Opt.MeterCmd,
                 "a command that prints the reference meter's reading in mA")
      ->check(NotEmpty("a command"))
      ->excludes(meter);
  // The lower bound of 0.001 s keeps the millisecond timeout computed in GuidedMeter at 1 ms or
  // more, since 0.001 * 1000 rounds to 1.
  Sub.add_option("--meter-timeout-s", Opt.MeterTimeoutS,
                 "the longest wait for the meter's answer, in seconds")
      ->check(RealNumber(0.001, 3600, "a number of seconds above 0 (at most 3600)"));
  Sub.add_flag("--allow-overdue", Opt.AllowOverdue,
               "go on with a reference past its due date (recorded)");
  Sub.add_option("--temperature-c", Opt.TemperatureC, "the room's temperature in °C (recorded)")
      ->check(RealNumber(-30, 70, "a temperature in °C, -30..70"));
  Sub.add_option("--humidity-pct", Opt.HumidityPct, "the room's relative humidity in % (recorded)")
      ->check(RealNumber(0, 100, "a relative humidity in %, 0..100"));
}

void DeclareProcedureOptions(CLI::App& Sub, TCliOptions& Opt) {
  Sub.add_option("--preload", Opt.PreloadCycles,
                 "cycles to full load and back before the first reading")
      ->check(WholeNumber(0, cal::kMaxPreloadCycles));
  Sub.add_option("--dwell-s", Opt.DwellS, "seconds to wait after each load before reading")
      ->check(RealNumber(0, cal::kMaxDwellS, "a number of seconds, 0..3600"));
  Sub.add_option("--readings", Opt.Readings, "the steady rule: readings that must agree")
      ->check(WholeNumber(1, 1000));
  Sub.add_option("--spread", Opt.Spread, "the steady rule: their largest spread")
      ->check(RealNumber(0, 65535, "a spread of 0 or more"));
  Sub.add_option("--interval-ms", Opt.SteadyIntervalMs, "the steady rule: ms between readings")
      ->check(WholeNumber(1, 60000L));
  // As with the meter timeout, 0.001 s is the smallest value that still rounds to a whole
  // millisecond when SteadyRuleOf converts it.
  Sub.add_option("--settle-timeout-s", Opt.SettleTimeoutS,
                 "the steady rule: the longest wait after a load, in seconds")
      ->check(RealNumber(0.001, 86400, "a number of seconds above 0 (at most 86400)"));
}

std::unique_ptr<journal::TRecordStore> ProcedureStore() {
  const journal::TJournalLocation where = journal::JournalLocation();
  if (where.Off || where.Path.empty()) {
    throw TCliError(kExitUsage, "the records are off, and procedures are kept with them");
  }
  // A store that cannot be opened becomes a usage error that carries the store's own message.
  try {
    return journal::OpenJournal(where);
  } catch (const std::exception& e) {
    throw TCliError(kExitUsage, e.what());
  }
}

void ApplyProcedure(TCliOptions& Opt) {
  if (Opt.ProcedureName.empty()) return;
  cal::TProcedure p;
  std::string error;
  if (!cal::FindProcedure(*ProcedureStore(), Opt.ProcedureName, p, error)) {
    throw TCliError(kExitUsage, error);
  }
  // Each field is tested for being set, not for being non-zero. A typed --dwell-s 0 therefore
  // still overrides a procedure's dwell of, say, 30 s.
  if (!Opt.PreloadCycles) Opt.PreloadCycles = p.PreloadCycles;
  if (!Opt.DwellS) Opt.DwellS = p.DwellS;
  if (!Opt.Readings) Opt.Readings = p.Readings;
  if (!Opt.Spread) Opt.Spread = p.Spread;
  if (!Opt.SteadyIntervalMs) Opt.SteadyIntervalMs = p.IntervalMs;
  if (!Opt.SettleTimeoutS) Opt.SettleTimeoutS = p.SettleTimeoutS;
}

cal::TProcedure ProcedureOf(const TCliOptions& Opt) {
  cal::TProcedure p;
  p.Name = Opt.ProcedureName;
  // Unset preload and dwell are recorded as 0, which is how Preload and Dwell treat them. The
  // steady rule's fields are passed on as the options hold them.
  p.PreloadCycles = static_cast<int>(Opt.PreloadCycles.value_or(0));
  p.DwellS = Opt.DwellS.value_or(0);
  p.Readings = Opt.Readings;
  p.Spread = Opt.Spread;
  p.IntervalMs = Opt.SteadyIntervalMs;
  p.SettleTimeoutS = Opt.SettleTimeoutS;
  return p;
}

std::unique_ptr<TReferenceMeter> GuidedMeter(const TCliOptions& Opt, TConsole& Con) {
  if (Opt.Meter.empty() && Opt.MeterCmd.empty()) return nullptr;
  // The register: the store's instruments, and the entries of the file of instruments.
  journal::TJson known = journal::TJson::array();
  const journal::TJournalLocation where = journal::JournalLocation();
  if (!where.Off && !where.Path.empty()) {
    try {
      for (const journal::TInstrument& i : journal::OpenJournal(where)->Instruments()) {
        known.push_back({{"name", i.Name},
                         {"model", i.Model},
                         {"serial", i.Serial},
                         {"certificate", i.Certificate},
                         {"issuer", i.Issuer},
                         {"due", i.Due}});
      }
    } catch (const std::exception& e) {
      Con.Error(std::string("warning: the register of instruments cannot be read: ") + e.what());
    }
  }
  const std::string path = certificate::InstrumentsPath();
  // With exceptions off, a malformed file parses to a discarded value and adds nothing. Iterating
  // an object yields its values, so both an array of entries and an object of entries are taken.
  if (std::ifstream file(path, std::ios::binary); file) {
    const journal::TJson entries = journal::TJson::parse(file, nullptr, false);
    if (entries.is_object() || entries.is_array()) {
      for (const auto& entry : entries) known.push_back(entry);
    }
  }
  // Seconds become whole milliseconds, so 2.5 s gives 2500 ms.
  const auto timeout = std::chrono::milliseconds(std::llround(Opt.MeterTimeoutS * 1000));
  return OpenReferenceMeter(Opt.Meter, Opt.MeterCmd, timeout, known, Con);
}

std::vector<TRow> GuidedRows(const TCliOptions& Opt) {
  std::vector<TRow> rows = ReadRowsFile(Opt.File);
  // Setting -1 drops every code read from the file, so calibrate starts with no row captured.
  for (TRow& row : rows) row.InputCode = -1;
  return rows;
}

std::unique_ptr<TOperatorInput> GuidedOperatorInput(const TCliOptions& Opt,
                                                    const TCliEnvironment& Env) {
  // --on-load takes precedence, and then no one is asked. Otherwise a stream from the environment
  // comes before the terminal. Piped standard input without --on-load is refused.
  if (!Opt.OnLoad.empty()) return nullptr;
  if (Env.OperatorInput) return StreamInput(*Env.OperatorInput);
  if (StdinIsTerminal()) return TerminalInput();
  throw TCliError(kExitUsage, Opt.CommandName +
                                  " without --on-load asks the operator at a terminal, and "
                                  "standard input is not one");
}

}  // namespace qvcal::cli
