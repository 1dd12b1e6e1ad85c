// The entries of qvctl's commands, one file each in this folder (see cli/command_table.h).
#pragma once

#include "cli/command_table.h"

namespace qvcal::cli {

// Each function returns one command's entry and is defined in this folder's file of the same name,
// for example HelpCommand in help.cpp; an entry carries its name, command, flags, Declare, Check,
// and Run or a job preparer.
TCommandEntry HelpCommand();
TCommandEntry PortsCommand();
TCommandEntry ScanCommand();
TCommandEntry BuildCommand();
TCommandEntry DumpCommand();
TCommandEntry DetectCommand();
TCommandEntry MonitorCommand();
TCommandEntry CodeCommand();
TCommandEntry WriteCommand();
TCommandEntry SaveCommand();
TCommandEntry LoadCommand();
TCommandEntry ZeroCommand();
TCommandEntry EraseCommand();
TCommandEntry CalibrateCommand();
TCommandEntry VerifyCommand();
TCommandEntry RestoreCommand();
TCommandEntry JournalCommand();
TCommandEntry ReportCommand();
TCommandEntry PlotCommand();
TCommandEntry HistoryCommand();
TCommandEntry InstrumentCommand();
TCommandEntry ProcedureCommand();

}  // namespace qvcal::cli
