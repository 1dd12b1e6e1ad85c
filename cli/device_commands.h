// Device commands besides the table transfers, on a connected session. Each throws TCliError
// for every failure.
#pragma once

#include "cli/cli_options.h"
#include "cli/cli_sink.h"
#include "cli/console.h"
#include "journal/journal_record.h"

namespace qvcal::cli {

class TDeviceSession;

void RunDetect(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session);
void RunMonitor(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session);
void RunCode(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session);
// The zero correction and the erase change the table: through the calibration core's write
// sequence, which fills Rec and records it.
void RunZero(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
             journal::TJournalRecord& Rec);
void RunErase(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
              journal::TJournalRecord& Rec);

// The current the window shows for a live value: the first family's output code in the chosen
// range, the second family's microamperes.
double ReadingToMa(const TReading& Reading, bool Mode24);

}  // namespace qvcal::cli
