#include "cli/cli_options.h"

#include <charconv>
#include <cmath>
#include <set>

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
      {"write", TCommand::Write, 1, {"--mode"}},
      {"build", TCommand::Build, 1, {"--family", "--mode", "-o"}},
      {"save", TCommand::Save, 1, {}},
      {"load", TCommand::Load, 1, {"--force"}},
      {"zero", TCommand::Zero, 1, {"--code"}},
      {"erase", TCommand::Erase, 0, {}},
      {"dump", TCommand::Dump, 1, {"--csv"}},
  };
  return specs;
}

// Options with a value; the others are flags.
const std::set<std::string>& ValueOptions() {
  static const std::set<std::string> names = {
      "--port", "--timeout-s", "--count", "--mode", "--family", "-o", "--code", "--interval-ms"};
  return names;
}
const std::set<std::string>& FlagOptions() {
  static const std::set<std::string> names = {"--json", "--csv", "--force", "--help"};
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
  bool help = false;

  bool optionsEnded = false;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    if (name == "-h") name = "--help";
    if (name == "--output") name = "-o";
    if (ValueOptions().count(name)) {
      if (!value) {
        if (i + 1 >= Args.size()) Usage(name + " wants a value");
        value = Args[++i];
      }
      given.emplace_back(name, *value);
    } else if (FlagOptions().count(name)) {
      if (value) Usage(name + " takes no value");
      if (name == "--help") {
        help = true;
      } else {
        given.emplace_back(name, "");
      }
    } else {
      Usage("unknown option '" + arg + "'");
    }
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
        Usage(name + " wants the file of table rows (ROWS.csv)");
      case TCommand::Zero:
        Usage("zero wants set, reset or correct");
      default:
        Usage(name + " wants a table file (FILE.trr)");
    }
  }

  std::set<std::string> seen;
  for (const auto& [option, value] : given) {
    const bool global = option == "--port" || option == "--json" || option == "--timeout-s";
    if (!global && !spec->Options.count(option)) Usage(option + " does not apply to " + name);
    if (!seen.insert(option).second) Usage(option + " given twice");
    if (option == "--port") {
      if (value.empty()) Usage("--port wants a port name or device path");
      opt.Port = value;
    } else if (option == "--json") {
      opt.Json = true;
    } else if (option == "--timeout-s") {
      opt.TimeoutS = ParseSeconds(value);
    } else if (option == "--count") {
      opt.Count = ParseInteger(option, value, 1, 1000000000L);
    } else if (option == "--interval-ms") {
      opt.IntervalMs = ParseInteger(option, value, 0, 3600000L);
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
    default:
      break;
  }
  return opt;
}

std::string HelpText() {
  return R"(Usage: qvctl [--port PORT] [--json] [--timeout-s S] COMMAND [ARGS]

The command-line companion of the qvcal calibration window: the same discovery, device
commands, table builder and ".trr" files, without a display.

Global options:
  --port PORT      the transmitter's port, a device path or a port name (ttyUSB0 for
                   /dev/ttyUSB0); without it the port lists are searched like the window does
  --json           machine-readable output: JSON (one object a line for monitor)
  --timeout-s S    how long to search for the transmitter, in seconds (default 10);
                   also the longest wait for the next reading of monitor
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
  write ROWS.csv [--mode 0-24|4-20]
                             build the table of the rows and write it into the transmitter
  save FILE.trr              the transmitter's table into a file
  load FILE.trr [--force]    a file's table into the transmitter (--force: even when the
                             file's checksum or CRC is wrong)
  zero set | zero reset      first family: set or reset the zero
  zero correct --code N      second family: move the 4 mA point to input code N
  erase                      first family: erase the table

ROWS.csv: the point table's rows in order, one a line: load_tf,current_ma,input_code. The
first line is row 0 (zero load), the last the full-load row; a row without an input code is
not ticked, and at least one row must be ticked. Input codes are 1..65535 (the window takes 0
for a failed read). An optional header line, blank lines and lines starting with "#" are
skipped.

Exit status: 0 done; 1 the transmitter or the table refused (its message on standard
error); 2 usage error or a file that cannot be read, written or understood (found before
the transmitter is touched); 3 no transmitter found in time or the search interrupted
(Ctrl-C), or it stopped answering or a command got no reply.
)";
}

}  // namespace qvcal::cli
