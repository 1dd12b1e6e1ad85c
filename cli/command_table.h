// qvctl's table of commands. Each command lives in a file of its own under cli/subcommands/
// with its options, the checks that need no file or transmitter, and what it runs; the
// program only looks the command up here. A new command is one more file and one more line of
// the table (command_table.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "cli/console.h"

namespace CLI {
class App;
}

namespace qvcal::cli {

class TTransmitterJob;

// What the program does around a command.
enum TCommandFlags : unsigned {
  kOffline = 0,
  // Finds a transmitter first (--port, or the port lists), then runs.
  kNeedsTransmitter = 1u << 0,
  // Changes a transmitter's table: every attempt is recorded in the journal, and the
  // transmitter's own table is read and kept first where the command replaces it.
  kChangesTable = 1u << 1,
};

struct TCommandEntry {
  const char* Name;
  TCommand Id;
  unsigned Flags;
  // Its arguments and options, bound to fields of the options.
  void (*Declare)(CLI::App& Sub, TCliOptions& Opt);
  // What the parser cannot say alone (an argument missing, options that belong together);
  // throws TCliError(kExitUsage). Not run for --help.
  void (*Check)(TCliOptions& Opt);
  // A command without a transmitter runs here...
  void (*Run)(const TCliOptions& Opt, TConsole& Con, const TCliEnvironment& Env);
  // ...one with a transmitter checks what it reads and writes here, before the search, and
  // runs once the transmitter is found.
  std::unique_ptr<TTransmitterJob> (*Prepare)(const TCliOptions& Opt, TConsole& Con,
                                              const TCliEnvironment& Env);
};

// Every command, in the order of the help.
const std::vector<TCommandEntry>& CommandTable();
// The entry of Name; null when there is none.
const TCommandEntry* FindCommand(const std::string& Name);
const TCommandEntry& CommandEntry(TCommand Id);

}  // namespace qvcal::cli
