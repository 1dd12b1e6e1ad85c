#include "cli/cli_options.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <set>

#include "cli/cli_error.h"
#include "cli/command_table.h"
#include "cli/option_checks.h"

namespace qvcal::cli {

namespace {

void DeclareGlobalOptions(CLI::App& App, TCliOptions& Opt) {
  App.add_option("--port", Opt.Port, "the transmitter's port, a device path or a port name")
      ->check(NotEmpty("a port name or device path"));
  App.add_flag("--json", Opt.Json, "machine-readable output: JSON");
  // A day is far beyond any search; the bound keeps the deadline arithmetic finite.
  App.add_option("--timeout-s", Opt.TimeoutS, "how long to search for the transmitter")
      ->check(RealNumber(std::nextafter(0.0, 1.0), 86400,
                         "a number of seconds above 0 (at most 86400)"));
  App.add_option("--trace", Opt.Trace, "every frame sent and received into FILE")
      ->check(NotEmpty("a file name, or - for standard error"));
  // --help is ours: it wins over any other mistake but an unknown option.
  App.add_flag("-h,--help")->description("this text, or the command's");
}

// The name as the user writes it: "-o" rather than its long form.
std::string ShownName(const CLI::Option& Option) {
  if (!Option.get_snames().empty() && Option.get_snames().front() == "o") return "-o";
  return Option.get_name();
}
std::string ShownName(const std::string& Name) {
  return Name == "--output" ? "-o" : Name;
}

std::vector<CLI::Option*> NamedOptions(CLI::App& App) {
  std::vector<CLI::Option*> out;
  for (CLI::Option* option : App.get_options()) {
    if (!option->get_positional()) out.push_back(option);
  }
  return out;
}

bool TakesValue(const CLI::Option& Option) {
  return Option.get_expected_min() > 0;
}

bool HasName(const CLI::Option& Option, const std::string& Name) {
  for (const auto& l : Option.get_lnames()) {
    if (Name == "--" + l) return true;
  }
  for (const auto& s : Option.get_snames()) {
    if (Name == "-" + s) return true;
  }
  return false;
}

// The command word first, so that a command's options may stand before it too
// ("qvctl --count 5 monitor"); the global options are known after it as well.
std::vector<std::string> CommandFirst(const std::vector<std::string>& Args, CLI::App& App) {
  std::vector<CLI::Option*> valued;
  for (CLI::App* sub : App.get_subcommands({})) {
    for (CLI::Option* option : NamedOptions(*sub)) {
      if (TakesValue(*option)) valued.push_back(option);
    }
  }
  for (CLI::Option* option : NamedOptions(App)) {
    if (TakesValue(*option)) valued.push_back(option);
  }
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    if (arg == "--") break;
    if (arg.size() > 1 && arg[0] == '-') {
      for (CLI::Option* option : valued) {
        if (HasName(*option, arg)) {
          ++i;  // its value
          break;
        }
      }
      continue;
    }
    if (i == 0 || !FindCommand(arg)) break;
    std::vector<std::string> out{arg};
    out.insert(out.end(), Args.begin(), Args.begin() + static_cast<std::ptrdiff_t>(i));
    out.insert(out.end(), Args.begin() + static_cast<std::ptrdiff_t>(i) + 1, Args.end());
    return out;
  }
  return Args;
}

// CLI11's messages in the words of the rest of qvctl: "NAME wants ...".
[[noreturn]] void ParseFailure(const CLI::ParseError& Error) {
  const std::string what = Error.what();
  const size_t colon = what.find(": ");
  const std::string name = colon == std::string::npos ? "" : ShownName(what.substr(0, colon));
  const bool named = !name.empty() && name[0] == '-';
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&Error) && named) Usage(name + " wants a value");
  if (dynamic_cast<const CLI::ValidationError*>(&Error)) {
    Usage(named ? name + " " + what.substr(colon + 2) : what.substr(colon + 2));
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&Error)) {
    const size_t at = what.find(" excludes ");
    if (at != std::string::npos) {
      Usage(ShownName(what.substr(0, at)) + " and " + ShownName(what.substr(at + 10)) +
            " exclude each other");
    }
  }
  Usage(what);
}

std::set<std::string> AllOptionNames(CLI::App& App) {
  std::set<std::string> names;
  for (CLI::App* sub : App.get_subcommands({})) {
    for (CLI::Option* option : NamedOptions(*sub)) {
      for (const auto& l : option->get_lnames()) names.insert("--" + l);
      for (const auto& s : option->get_snames()) names.insert("-" + s);
    }
  }
  return names;
}

// What CLI11 left over: an option no command has, one of another command, or an argument too
// many.
void RejectExtras(CLI::App& App, CLI::App* Sub) {
  std::vector<std::string> extras;
  if (Sub) extras = Sub->remaining();
  for (const auto& e : App.remaining()) extras.push_back(e);
  std::vector<std::string> arguments;
  for (const std::string& extra : extras) {
    if (extra == "--") continue;
    if (extra.size() > 1 && extra[0] == '-') {
      const std::string name = extra.substr(0, extra.find('='));
      if (Sub && AllOptionNames(App).count(name)) {
        Usage(ShownName(name) + " does not apply to " + Sub->get_name());
      }
      Usage("unknown option '" + extra + "'");
    }
    arguments.push_back(extra);
  }
  if (arguments.empty()) return;
  if (!Sub) Usage("unknown command '" + arguments.front() + "'");
  Usage("unexpected argument '" + arguments.front() + "' for " + Sub->get_name());
}

void RejectRepeats(CLI::App& App) {
  for (CLI::Option* option : NamedOptions(App)) {
    if (option->get_name() == "--help") continue;
    if (!TakesValue(*option)) {
      // "--json=yes" is not a way to say --json.
      for (const auto& result : option->results()) {
        if (!result.empty() && result != "true" && result != "1") {
          Usage(ShownName(*option) + " takes no value");
        }
      }
    }
    if (option->count() > 1) Usage(ShownName(*option) + " given twice");
  }
}

}  // namespace

TCliOptions ParseCommandLine(const std::vector<std::string>& Args) {
  TCliOptions opt;
  CLI::App app("qvctl");
  app.set_help_flag();
  app.allow_extras();  // reported below, named as given
  app.require_subcommand(0, 1);
  DeclareGlobalOptions(app, opt);
  for (const TCommandEntry& entry : CommandTable()) {
    CLI::App* sub = app.add_subcommand(entry.Name);
    sub->set_help_flag();
    sub->allow_extras();
    sub->fallthrough();  // the global options after the command
    entry.Declare(*sub, opt);
  }
  // Repeats are reported by name below rather than by CLI11.
  for (CLI::App* scope : app.get_subcommands({})) {
    for (CLI::Option* option : NamedOptions(*scope)) {
      option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
  }
  for (CLI::Option* option : NamedOptions(app)) {
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }

  const std::vector<std::string> line = CommandFirst(Args, app);
  try {
    app.parse(std::vector<std::string>(line.rbegin(), line.rend()));
  } catch (const CLI::ParseError& e) {
    ParseFailure(e);
  }
  const std::vector<CLI::App*> chosen = app.get_subcommands();
  CLI::App* sub = chosen.empty() ? nullptr : chosen.front();
  RejectExtras(app, sub);
  RejectRepeats(app);
  if (sub) RejectRepeats(*sub);

  if (app.get_option("--help")->count() > 0) {
    opt.Command = TCommand::Help;
    opt.CommandName = "help";
    if (sub && sub->get_name() != "help") opt.HelpTopic = sub->get_name();
    return opt;
  }
  if (!sub) Usage("no command given");
  const TCommandEntry& entry = *FindCommand(sub->get_name());
  opt.Command = entry.Id;
  opt.CommandName = entry.Name;
  if (entry.Check) entry.Check(opt);
  return opt;
}

std::string HelpText(const std::string& /*Command*/) {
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
  report [--last N | --id ID] -o FILE.html
                             a printable calibration report (A4, one page per calibration:
                             the last N table writes, default 1, or record ID; with the
                             as-found and as-left verify runs of its session)
  plot FILE.trr [--mode 0-24|4-20] -o FILE.svg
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
