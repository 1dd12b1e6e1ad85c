/*
 * Parses qvctl's command line with CLI11. DeclareCommandLine declares the global options and each
 * table command's own. CommandFirst moves the command word to the front before parsing. After a
 * successful parse, RejectExtras and RejectRepeats report what CLI11 let through, naming each
 * option as the user wrote it. ParseFailure rewrites CLI11's own errors in the same style.
 */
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
  App.add_option("--db", Opt.Db, "the records: a database file or a postgresql:// URL")
      ->check(NotEmpty("a database file or a postgresql:// URL"));
  // --help is ours: it wins over any other mistake but an unknown option.
  App.add_flag("-h,--help")->description("this text, or the command's");
}

// The name as the user writes it: "-o" rather than its long form.
std::string ShownName(const CLI::Option& Option) {
  // Any option whose first short name is "o" is shown as "-o", whatever its long name.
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
  // Flags expect no value, so only options needing at least one value count.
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
  // Every valued option of every command and of the top level is gathered, because the command is
  // not yet known while scanning.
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
          // Skips the separate value, so in "--count 5 monitor" the 5 is not taken for the
          // command. A "--count=5" form matches no name and skips nothing.
          ++i;  // its value
          break;
        }
      }
      continue;
    }
    // Stops at the first word that is not an option or a value. If that word is already first, or
    // is not a command, Args are returned unchanged and CLI11 reports them.
    if (i == 0 || !FindCommand(arg)) break;
    std::vector<std::string> out{arg};
    // Example: {"--count", "5", "monitor"} becomes {"monitor", "--count", "5"}.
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
  // CLI11 messages start with "NAME: ", and the part before the colon is taken as the option's
  // name.
  const std::string name = colon == std::string::npos ? "" : ShownName(what.substr(0, colon));
  const bool named = !name.empty() && name[0] == '-';
  // ParseFailure does not return, so the first case that applies ends the parse; anything
  // unmatched falls through to CLI11's own text.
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

// Covers the options of every command but not the global ones, which a command may take through
// fallthrough.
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
  // The command's leftovers come before the top level's, so the first one reported follows that
  // order.
  if (Sub) extras = Sub->remaining();
  for (const auto& e : App.remaining()) extras.push_back(e);
  std::vector<std::string> arguments;
  for (const std::string& extra : extras) {
    if (extra == "--") continue;
    if (extra.size() > 1 && extra[0] == '-') {
      // A "--name=value" extra is looked up by its name alone.
      const std::string name = extra.substr(0, extra.find('='));
      if (Sub && AllOptionNames(App).count(name)) {
        // The option belongs to some command, just not the chosen one.
        Usage(ShownName(name) + " does not apply to " + Sub->get_name());
      }
      Usage("unknown option '" + extra + "'");
    }
    arguments.push_back(extra);
  }
  if (arguments.empty()) return;
  // A leftover word with no command chosen can only be an unknown command.
  if (!Sub) Usage("unknown command '" + arguments.front() + "'");
  Usage("unexpected argument '" + arguments.front() + "' for " + Sub->get_name());
}

void RejectRepeats(CLI::App& App) {
  for (CLI::Option* option : NamedOptions(App)) {
    if (option->get_name() == "--help") continue;
    if (!TakesValue(*option)) {
      // "--json=yes" is not a way to say --json.
      for (const auto& result : option->results()) {
        // A flag records "true" or "1" when given bare; any other result came from an explicit
        // value.
        if (!result.empty() && result != "true" && result != "1") {
          Usage(ShownName(*option) + " takes no value");
        }
      }
    }
    // Because every option uses TakeLast, CLI11 accepts repeats, and the count is the only place
    // they show.
    if (option->count() > 1) Usage(ShownName(*option) + " given twice");
  }
}

// The whole command line: the global options, and each command with its own.
void DeclareCommandLine(CLI::App& App, TCliOptions& Opt) {
  // Called with no arguments, this removes CLI11's default help flag.
  App.set_help_flag();
  App.allow_extras();  // reported below, named as given
  // Allows at most one command; none is allowed so that a bare --help parses.
  App.require_subcommand(0, 1);
  DeclareGlobalOptions(App, Opt);
  for (const TCommandEntry& entry : CommandTable()) {
    CLI::App* sub = App.add_subcommand(entry.Name);
    sub->set_help_flag();
    sub->allow_extras();
    // Options the command does not know are passed to the top level, which lets global options
    // follow the command.
    sub->fallthrough();  // the global options after the command
    entry.Declare(*sub, Opt);
  }
  // Repeats are reported by name below rather than by CLI11.
  for (CLI::App* scope : App.get_subcommands({})) {
    for (CLI::Option* option : NamedOptions(*scope)) {
      option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
  }
  for (CLI::Option* option : NamedOptions(App)) {
    option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  }
}

}  // namespace

// Builds a throwaway parser just to list names, short names before long. An unknown Command gives
// an empty list.
std::vector<std::string> DeclaredOptions(const std::string& Command) {
  TCliOptions opt;
  CLI::App app("qvctl");
  DeclareCommandLine(app, opt);
  CLI::App* scope = &app;
  if (!Command.empty()) {
    scope = nullptr;
    for (CLI::App* sub : app.get_subcommands({})) {
      if (sub->get_name() == Command) scope = sub;
    }
    if (!scope) return {};
  }
  std::vector<std::string> names;
  for (CLI::Option* option : NamedOptions(*scope)) {
    for (const auto& s : option->get_snames()) names.push_back("-" + s);
    for (const auto& l : option->get_lnames()) names.push_back("--" + l);
  }
  return names;
}

TCliOptions ParseCommandLine(const std::vector<std::string>& Args) {
  TCliOptions opt;
  CLI::App app("qvctl");
  DeclareCommandLine(app, opt);

  const std::vector<std::string> line = CommandFirst(Args, app);
  try {
    // CLI11's vector overload takes the arguments in reverse order, so the line is reversed before
    // it is passed.
    app.parse(std::vector<std::string>(line.rbegin(), line.rend()));
  } catch (const CLI::ParseError& e) {
    ParseFailure(e);
  }
  const std::vector<CLI::App*> chosen = app.get_subcommands();
  CLI::App* sub = chosen.empty() ? nullptr : chosen.front();
  // Extras and repeats are reported before --help is honoured, so those mistakes win over help.
  RejectExtras(app, sub);
  RejectRepeats(app);
  if (sub) RejectRepeats(*sub);

  if (app.get_option("--help")->count() > 0) {
    opt.Command = TCommand::Help;
    opt.CommandName = "help";
    if (sub) opt.HelpTopic = sub->get_name();
    return opt;
  }
  if (!sub) Usage("no command given");
  // Never null, since every command comes from the table.
  const TCommandEntry& entry = *FindCommand(sub->get_name());
  opt.Command = entry.Id;
  opt.CommandName = entry.Name;
  // Check runs only for a real command, never for help.
  if (entry.Check) entry.Check(opt);
  return opt;
}

}  // namespace qvcal::cli
