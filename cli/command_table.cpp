/*
 * Holds the single table of commands, built once on first use. It is searched by name for the
 * parser and by id for the dispatcher.
 */
#include "cli/command_table.h"

#include <stdexcept>

#include "cli/subcommands/subcommands.h"

namespace qvcal::cli {

const std::vector<TCommandEntry>& CommandTable() {
  // A function-local static, initialised once even when first reached from several threads; its
  // order is the help's order.
  static const std::vector<TCommandEntry> table = {
      HelpCommand(),    PortsCommand(),     ScanCommand(),    BuildCommand(),      DumpCommand(),
      DetectCommand(),  MonitorCommand(),   CodeCommand(),    WriteCommand(),      SaveCommand(),
      LoadCommand(),    ZeroCommand(),      EraseCommand(),   CalibrateCommand(),  VerifyCommand(),
      RestoreCommand(), JournalCommand(),   HistoryCommand(), InstrumentCommand(), ReportCommand(),
      PlotCommand(),    ProcedureCommand(),
  };
  return table;
}

// A linear search by exact name; the parser also uses it to tell a command word from an argument.
const TCommandEntry* FindCommand(const std::string& Name) {
  for (const TCommandEntry& entry : CommandTable()) {
    if (Name == entry.Name) return &entry;
  }
  return nullptr;
}

const TCommandEntry& CommandEntry(TCommand Id) {
  for (const TCommandEntry& entry : CommandTable()) {
    if (entry.Id == Id) return entry;
  }
  // Reached only when a TCommand value has no line in the table.
  throw std::logic_error("a command without an entry");
}

}  // namespace qvcal::cli
