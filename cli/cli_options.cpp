#include "cli/cli_options.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

#include <CLI/CLI.hpp>
#include <map>

#include "cli/cli_error.h"

namespace qvcal::cli {

namespace {

struct TCommandSpec {
  const char* Name;
  TCommand Command;
  int Positionals;                // exactly this many; -1: help (0 or 1), scan (any)
  std::set<std::string> Options;  // command options it accepts besides the global ones
};

const std::vector<TCommandSpec>& CommandSpecs() {
  static const std::vector<TCommandSpec> specs = {
      {"help", TCommand::Help, -1, {}},
      {"ports", TCommand::Ports, 0, {}},
      {"scan", TCommand::Scan, -1, {}},  // any number of ports
      {"detect", TCommand::Detect, 0, {}},
      {"monitor", TCommand::Monitor, 0, {"--count", "--mode", "--interval-ms"}},
      {"code", TCommand::Code, 0, {}},
      {"write", TCommand::Write, 1, {"--mode", "--no-readback", "--allow-unread-before"}},
      {"build", TCommand::Build, 1, {"--family", "--mode", "-o"}},
      {"save", TCommand::Save, 1, {}},
      {"load", TCommand::Load, 1, {"--force", "--no-readback", "--allow-unread-before"}},
      {"zero", TCommand::Zero, 1, {"--code", "--allow-unread-before"}},
      {"erase", TCommand::Erase, 0, {"--allow-unread-before"}},
      {"dump", TCommand::Dump, 1, {"--csv"}},
      {"calibrate",
       TCommand::Calibrate,
       1,
       {"--mode", "--on-load", "-o", "--readings", "--spread", "--settle-timeout-s",
        "--interval-ms", "--no-readback", "--allow-unread-before"}},
      {"verify",
       TCommand::Verify,
       1,
       {"--mode", "--on-load", "--tolerance", "--cycles", "--as-found", "--readings", "--spread",
        "--settle-timeout-s", "--interval-ms"}},
      {"journal", TCommand::Journal, 0, {"--last"}},
      {"restore", TCommand::Restore, 1, {"--no-readback", "--before", "--allow-unread-before"}},
      {"report", TCommand::Report, 0, {"--id", "--serial", "-o", "--dcc"}},
      {"plot", TCommand::Plot, 1, {"--mode", "-o"}},
  };
  return specs;
}

// Options with a value; the others are flags.
const std::set<std::string>& ValueOptions() {
  static const std::set<std::string> names = {
      "--port",    "--timeout-s", "--count",   "--mode",     "--family",          "-o",
      "--code",    "--interval-ms", "--last",  "--id",       "--on-load",         "--tolerance",
      "--cycles",  "--readings",  "--spread", "--settle-timeout-s", "--trace",
      "--serial",  "--dcc"};
  return names;
}
const std::set<std::string>& FlagOptions() {
  static const std::set<std::string> names = {"--json", "--csv", "--force", "--help",
                                              "--no-readback", "--as-found",
                                              "--before", "--allow-unread-before"};
  return names;
}

[[noreturn]] void Usage(const std::string& Message) {
  throw TCliError(kExitUsage, Message + " (see qvctl --help)");
}

long ParseInteger(const std::string& Option, const std::string& Text, long Min, long Max) {
  long value = 0;
  const char* end = Text.data() + Text.size();
  const auto res = std::from_chars(Text.data(), end, value);
  if (Text.empty() || res.ec != std::errc() || res.ptr != end || value < Min || value > Max) {
    Usage(Option + " wants a whole number " + std::to_string(Min) + ".." + std::to_string(Max) +
          ", not '" + Text + "'");
  }
  return value;
}

// A number within Min..Max (a decimal point, no comma).
double ParseReal(const std::string& Option, const std::string& Text, double Min, double Max,
                 const std::string& What) {
  double value = 0;
  const char* end = Text.data() + Text.size();
  const auto res = std::from_chars(Text.data(), end, value);
  if (Text.empty() || res.ec != std::errc() || res.ptr != end || !std::isfinite(value) ||
      value < Min || value > Max) {
    Usage(Option + " wants " + What + ", not '" + Text + "'");
  }
  return value;
}

double ParseSeconds(const std::string& Text) {
  double value = 0;
  const char* end = Text.data() + Text.size();
  const auto res = std::from_chars(Text.data(), end, value);
  // A day is far beyond any search; the bound keeps the deadline arithmetic finite.
  if (Text.empty() || res.ec != std::errc() || res.ptr != end || !std::isfinite(value) ||
      value <= 0 || value > 86400) {
    Usage("--timeout-s wants a number of seconds above 0 (at most 86400), not '" + Text + "'");
  }
  return value;
}

// Whether Name ends in one of the endings, in any case.
bool EndsWith(const std::string& Name, std::initializer_list<const char*> Endings) {
  for (const char* ending : Endings) {
    const size_t n = std::strlen(ending);
    if (Name.size() < n) continue;
    bool same = true;
    for (size_t i = 0; i < n; ++i) {
      same &= std::tolower(static_cast<unsigned char>(Name[Name.size() - n + i])) == ending[i];
    }
    if (same) return true;
  }
  return false;
}

bool ParseMode(const std::string& Text) {
  if (Text == "0-24" || Text == "0..24") return true;
  if (Text == "4-20" || Text == "4..20") return false;
  Usage("--mode is 0-24 or 4-20, not '" + Text + "'");
}

}  // namespace

TCliOptions ParseCommandLine(const std::vector<std::string>& Args) {
  TCliOptions opt;
  std::vector<std::pair<std::string, std::string>> given;  // option, value ("" for flags)
  std::vector<std::string> positionals;

  // Every option is known to the parser wherever it stands; which of them apply to the command
  // is checked below, with messages that name the command.
  CLI::App app;
  app.set_help_flag();  // --help is ours: it wins over any other mistake but an unknown option
  app.allow_extras();   // unknown options are reported below, named as given
  app.positionals_at_end(false);
  std::map<std::string, std::vector<std::string>> values;
  std::map<std::string, CLI::Option*> flags;
  for (const auto& name : ValueOptions()) {
    const std::string names = name == "-o" ? "-o,--output" : name;
    app.add_option(names, values[name])
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false)
        ->expected(1);
  }
  for (const auto& name : FlagOptions()) {
    const std::string names = name == "--help" ? "-h,--help" : name;
    flags[name] = app.add_flag(names)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  }
  app.add_option("args", positionals);

  try {
    app.parse(std::vector<std::string>(Args.rbegin(), Args.rend()));
  } catch (const CLI::ArgumentMismatch& e) {
    // A value option at the end of the line.
    for (const auto& name : ValueOptions()) {
      if (!Args.empty() && (Args.back() == name || (name == "-o" && Args.back() == "--output"))) {
        Usage(name + " wants a value");
      }
    }
    Usage(e.what());
  } catch (const CLI::ParseError& e) {
    Usage(e.what());
  }
  bool optionsEnded = false;  // after "--" every argument is one (a file named "-odd.trr")
  for (const auto& extra : app.remaining()) {
    if (extra == "--" && !optionsEnded) {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && !extra.empty() && extra[0] == '-' && extra != "-") {
      Usage("unknown option '" + extra + "'");
    }
    positionals.push_back(extra);
  }
  for (const auto& [name, flag] : flags) {
    // "--json=yes" is not a way to say --json.
    for (const auto& result : flag->results()) {
      if (!result.empty() && result != "true" && result != "1") Usage(name + " takes no value");
    }
  }
  const bool help = flags.at("--help")->count() > 0;
  for (const auto& [name, list] : values) {
    if (list.size() > 1) Usage(name + " given twice");
    if (!list.empty()) given.emplace_back(name, list.front());
  }
  for (const auto& [name, flag] : flags) {
    if (flag->count() > 1 && name != "--help") Usage(name + " given twice");
    if (flag->count() > 0 && name != "--help") given.emplace_back(name, "");
  }

  if (!help && positionals.empty()) Usage("no command given");
  if (help) {
    opt.Command = TCommand::Help;
    opt.CommandName = "help";
    return opt;
  }

  const std::string name = positionals.front();
  positionals.erase(positionals.begin());
  const TCommandSpec* spec = nullptr;
  for (const auto& s : CommandSpecs()) {
    if (name == s.Name) spec = &s;
  }
  if (!spec) Usage("unknown command '" + name + "'");
  opt.Command = spec->Command;
  opt.CommandName = name;

  if (spec->Positionals >= 0 && static_cast<int>(positionals.size()) != spec->Positionals) {
    if (positionals.size() > static_cast<size_t>(spec->Positionals)) {
      Usage("unexpected argument '" + positionals[spec->Positionals] + "' for " + name);
    }
    switch (spec->Command) {
      case TCommand::Write:
      case TCommand::Build:
      case TCommand::Calibrate:
      case TCommand::Verify:
        Usage(name + " wants the file of table rows (ROWS.csv)");
      case TCommand::Zero:
        Usage("zero wants set, reset or correct");
      case TCommand::Restore:
        Usage("restore wants the id of a journal record (see qvctl journal)");
      default:
        Usage(name + " wants a table file (FILE.trr)");
    }
  }

  for (const auto& [option, value] : given) {
    const bool global = option == "--port" || option == "--json" || option == "--timeout-s" ||
                        option == "--trace";
    if (!global && !spec->Options.count(option)) Usage(option + " does not apply to " + name);
    if (option == "--port") {
      if (value.empty()) Usage("--port wants a port name or device path");
      opt.Port = value;
    } else if (option == "--json") {
      opt.Json = true;
    } else if (option == "--timeout-s") {
      opt.TimeoutS = ParseSeconds(value);
    } else if (option == "--count") {
      opt.Count = ParseInteger(option, value, 1, 1000000000L);
    } else if (option == "--interval-ms" &&
               (spec->Command == TCommand::Calibrate || spec->Command == TCommand::Verify)) {
      opt.SteadyIntervalMs = ParseInteger(option, value, 1, 60000L);
    } else if (option == "--interval-ms") {
      opt.IntervalMs = ParseInteger(option, value, 0, 3600000L);
    } else if (option == "--on-load") {
      if (value.empty()) Usage("--on-load wants a command");
      opt.OnLoad = value;
    } else if (option == "--tolerance") {
      opt.TolerancePct = ParseReal(option, value, 0, 100, "a tolerance in % of span, 0..100");
    } else if (option == "--cycles") {
      opt.Cycles = ParseInteger(option, value, 1, 100);
    } else if (option == "--as-found") {
      opt.AsFound = true;
    } else if (option == "--readings") {
      opt.Readings = ParseInteger(option, value, 1, 1000);
    } else if (option == "--spread") {
      opt.Spread = ParseReal(option, value, 0, 65535, "a spread of 0 or more");
    } else if (option == "--settle-timeout-s") {
      opt.SettleTimeoutS =
          ParseReal(option, value, 0.001, 86400, "a number of seconds above 0 (at most 86400)");
    } else if (option == "--mode") {
      opt.Mode24 = ParseMode(value);
    } else if (option == "--family") {
      opt.Family = static_cast<int>(ParseInteger(option, value, 1, 2));
    } else if (option == "-o") {
      if (value.empty()) Usage("-o wants a file name");
      opt.Output = value;
    } else if (option == "--csv") {
      opt.Csv = true;
    } else if (option == "--force") {
      opt.Force = true;
    } else if (option == "--trace") {
      if (value.empty()) Usage("--trace wants a file name, or - for standard error");
      opt.Trace = value;
    } else if (option == "--no-readback") {
      opt.Readback = false;
    } else if (option == "--allow-unread-before") {
      opt.AllowUnreadBefore = true;
    } else if (option == "--before") {
      opt.RestoreBefore = true;
    } else if (option == "--last") {
      opt.Last = ParseInteger(option, value, 1, 1000000000L);
    } else if (option == "--id") {
      if (value.empty()) Usage("--id wants a journal record's id");
      opt.RecordId = value;
    } else if (option == "--serial") {
      if (value.empty()) Usage("--serial wants the transmitter's serial number");
      opt.Serial = value;
    } else if (option == "--dcc") {
      if (value.empty()) Usage("--dcc wants a file name (FILE.xml)");
      opt.DccOutput = value;
    } else if (option == "--code") {
      opt.ZeroCode = ParseInteger(option, value, 0, 65535);
    }
  }

  if (spec->Command == TCommand::Help) {
    opt.Command = TCommand::Help;
    return opt;
  }
  if (spec->Positionals == 1) opt.File = positionals.front();
  if (spec->Command == TCommand::Scan) opt.ScanPorts = positionals;

  switch (opt.Command) {
    case TCommand::Build:
      if (opt.Family == 0) Usage("build wants --family 1 or --family 2");
      if (opt.Output.empty()) Usage("build wants -o FILE.trr");
      break;
    case TCommand::Verify:
      if (!opt.TolerancePct) Usage("verify wants --tolerance PCT (in % of span)");
      break;
    case TCommand::Zero:
      if (opt.File == "set") {
        opt.Zero = TZeroAction::Set;
      } else if (opt.File == "reset") {
        opt.Zero = TZeroAction::Reset;
      } else if (opt.File == "correct") {
        opt.Zero = TZeroAction::Correct;
      } else {
        Usage("zero wants set, reset or correct, not '" + opt.File + "'");
      }
      opt.File.clear();
      if (opt.Zero == TZeroAction::Correct && !opt.ZeroCode) {
        Usage("zero correct wants --code N (the input code of the 4 mA point)");
      }
      if (opt.Zero != TZeroAction::Correct && opt.ZeroCode) {
        Usage("--code applies to zero correct only");
      }
      break;
    case TCommand::Restore:
      opt.RecordId = opt.File;
      opt.File.clear();
      break;
    case TCommand::Report:
      if (!opt.Serial.empty() && !opt.RecordId.empty()) {
        Usage("report takes --serial SN or --id ID, not both");
      }
      if (opt.Output.empty() && opt.DccOutput.empty()) {
        Usage("report wants -o FILE.pdf (or FILE.html) or --dcc FILE.xml");
      }
      if (!opt.Output.empty() && !EndsWith(opt.Output, {".pdf", ".html", ".htm"})) {
        Usage("report writes -o FILE.pdf or -o FILE.html, not '" + opt.Output + "'");
      }
      break;
    case TCommand::Plot:
      if (opt.Output.empty()) Usage("plot wants -o FILE.svg or -o FILE.pdf");
      // The name promises a format: a picture is never written under another format's name.
      if (!EndsWith(opt.Output, {".svg", ".pdf"})) {
        Usage("plot writes SVG (-o FILE.svg) or PDF (-o FILE.pdf), not '" + opt.Output + "'");
      }
      break;
    default:
      break;
  }
  return opt;
}

std::string HelpText() {
  return R"(Usage: qvctl [--port PORT] [--json] [--timeout-s S] [--trace FILE] COMMAND [ARGS]

The command-line companion of the qvcal calibration window: the same discovery, device
commands, table builder and ".trr" files, without a display.

Global options:
  --port PORT      the transmitter's port, a device path or a port name (ttyUSB0 for
                   /dev/ttyUSB0); without it the port lists are searched like the window does
  --json           machine-readable output: JSON (one object a line for monitor)
  --timeout-s S    how long to search for the transmitter, in seconds (default 10);
                   also the longest wait for the next reading of monitor
  --trace FILE     every frame sent and received, with its check, and the link's events,
                   one a line, into FILE (- for standard error)
  -h, --help       this text

Commands without a transmitter:
  ports                      the candidate ports and their source list ("reg" or "dos")
  scan [PORT...]             every candidate port (or the PORTs named) probed at once, each
                             with what answers: family and identification or mode, or
                             nothing; changes nothing on a transmitter
  build ROWS.csv --family 1|2 [--mode 0-24|4-20] -o FILE.trr
                             build the table of the rows and write it as a ".trr" file
  dump FILE.trr [--csv]      kind and contents of a ".trr" file, its checksum or CRC checked;
                             --csv: input_code,output_code lines

Commands with a transmitter:
  detect                     find it: family, port, identification or mode
  monitor [--count N] [--mode 0-24|4-20] [--interval-ms MS]
                             the live output current in mA, one reading a line (until
                             Ctrl-C without --count); the mode applies to the first family;
                             --interval-ms: at most one line every MS ms (the latest reading)
  code                       the raw input code, once
  write ROWS.csv [--mode 0-24|4-20] [--no-readback]
                             build the table of the rows and write it into the transmitter
  save FILE.trr              the transmitter's table into a file
  load FILE.trr [--force] [--no-readback]
                             a file's table into the transmitter (--force: even when the
                             file's checksum or CRC is wrong)
  zero set | zero reset      first family: set or reset the zero
  zero correct --code N      second family: move the 4 mA point to input code N
  erase                      first family: erase the table
  calibrate ROWS.csv [--mode 0-24|4-20] [--on-load CMD] [-o CAPTURED.csv]
                             for each row: bring its load on, wait until the input code is
                             steady, capture it; then write the table of the captured rows
                             as write does; -o saves the captured rows (a ROWS.csv)
  verify ROWS.csv --tolerance PCT [--mode 0-24|4-20] [--on-load CMD] [--cycles N]
         [--as-found]        up the rows and back down (N cycles, default 1): bring the load
                             on, wait until the output current is steady, compare it with
                             the row's current; errors in mA and % of span, the largest
                             error, hysteresis, repeatability; status 1 when a point is
                             outside the tolerance (% of span); --as-found: a run before
                             adjustment (otherwise as-left)
    --on-load CMD            run CMD through the shell for each load, "{load}" replaced by
                             the row's load in tf (its output goes to standard error); without
                             it the operator is asked at the terminal (Enter: applied; s:
                             skip the row, calibrate only; q: stop)
    --readings N, --spread X, --interval-ms MS, --settle-timeout-s S
                             the steady rule: N readings (5) taken MS ms apart (100) within
                             X of each other (calibrate: 3 input codes; verify: 0.02 mA),
                             within S seconds of the load (30); the value is their mean
  restore ID [--before] [--no-readback]
                             the table of journal record ID back into a transmitter of its
                             family; --before: the table the transmitter held before that
                             record's operation (undoes it, even a first calibration)

write, load and restore read the table back afterwards and compare it byte for byte with
what was sent (a difference is status 1); --no-readback skips that.
write, calibrate, load, restore, erase and zero correct first read the transmitter's own
table and keep it in the journal record ("before"); when the transmitter does not send it,
nothing is written (status 3) unless --allow-unread-before is given.

Calibration journal (every change of a transmitter's table, from qvctl or the window, and
every verify verdict is one line of $QVCAL_JOURNAL, else $XDG_DATA_HOME/qvcal/journal.jsonl;
QVCAL_JOURNAL=off: none):
  journal [--last N]         the records, oldest first (--json: one object a line)
  report [--serial SN | --id ID] [-o FILE.pdf|FILE.html] [--dcc FILE.xml]
                             the calibration certificate of the transmitter's last
                             calibration (--serial), of record ID, or of the last one
                             recorded: PDF to print and sign, HTML for the screen, DCC XML;
                             numbered from the certificate register, with the as-found and
                             as-left runs, the uncertainty and the conformity statement
  plot FILE.trr [--mode 0-24|4-20] -o FILE.svg|FILE.pdf
                             the transfer curve of a table file (input code to mA)

ROWS.csv: the point table's rows in order, one a line: load_tf,current_ma,input_code. The
first line is row 0 (zero load), the last the full-load row; a row without an input code is
not ticked, and at least one row must be ticked. Input codes are 1..65535 (the window takes 0
for a failed read). An optional header line, blank lines and lines starting with "#" are
skipped.

Exit status: 0 done; 1 the transmitter or the table refused (its message on standard
error); 2 usage error or a file that cannot be read, written or understood (found before
the transmitter is touched), or an --on-load command that failed; 3 no transmitter found in
time or the search interrupted (Ctrl-C), or it stopped answering or a command got no reply,
or calibrate or verify stopped (Ctrl-C, q) before the table was written or the verdict
given. calibrate and verify: 1 also for a reading that did not settle, and verify's 1 for a
point outside the tolerance.
)";
}

}  // namespace qvcal::cli
