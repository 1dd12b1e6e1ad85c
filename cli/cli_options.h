// The command line of qvctl: global options, the command and its arguments.
//
//   qvctl [--port PORT] [--json] [--timeout-s S] COMMAND [ARGS]
//
// Options may stand anywhere (before or after the command), as "--name value" or
// "--name=value"; "--" ends the options. Everything that can be checked without a file or a
// transmitter is checked here, so that a mistyped call fails at once with status 2.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qvcal::cli {

enum class TCommand {
  Help,
  Ports,
  Scan,
  Detect,
  Monitor,
  Code,
  Write,
  Build,
  Save,
  Load,
  Zero,
  Erase,
  Dump
};
enum class TZeroAction { Set, Reset, Correct };

struct TCliOptions {
  TCommand Command = TCommand::Help;
  std::string CommandName;

  // Global.
  std::string Port;  // device path or port name; empty: search the machine's port lists
  bool Json = false;
  double TimeoutS = 10.0;

  // Per command.
  std::string File;           // write, build: ROWS.csv; save, load, dump: FILE.trr
  std::optional<long> Count;  // monitor: readings before it ends
  long IntervalMs = 0;        // monitor: at most one line this often (0: every reading)
  bool Mode24 = true;         // monitor, write, build: 0..24 mA (default) or 4..20 mA
  int Family = 0;             // build: 1 or 2
  std::string Output;         // build: -o FILE.trr
  bool Csv = false;           // dump
  bool Force = false;         // load: a file whose check fails
  TZeroAction Zero = TZeroAction::Set;
  std::optional<long> ZeroCode;  // zero correct --code N

  std::vector<std::string> ScanPorts;  // scan: the ports named (none: the port lists)
};

// Throws TCliError(kExitUsage) with a message naming the offending argument.
TCliOptions ParseCommandLine(const std::vector<std::string>& Args);

// The text of "qvctl --help".
std::string HelpText();

}  // namespace qvcal::cli
