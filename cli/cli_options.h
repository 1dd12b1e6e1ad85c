// The command line of qvctl: global options, the command and its arguments.
//
//   qvctl [--port PORT] [--json] [--timeout-s S] COMMAND [ARGS]
//
// Options may stand anywhere (before or after the command), as "--name value" or
// "--name=value"; "--" ends the options. Each command declares its own arguments and options
// (cli/subcommands/, listed in cli/command_table.h); the global ones are declared here.
// Everything that can be checked without a file or a transmitter is checked while parsing, so
// that a mistyped call fails at once with status 2.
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
  Dump,
  Calibrate,
  Verify,
  Journal,
  Restore,
  Report,
  Plot,
  History,
  Instrument,
  Procedure
};
enum class TZeroAction { Set, Reset, Correct };

struct TCliOptions {
  TCommand Command = TCommand::Help;
  std::string CommandName;
  std::string HelpTopic;  // help COMMAND, COMMAND --help: the command described (empty: all)

  // Global.
  std::string Port;  // device path or port name; empty: search the machine's port lists
  bool Json = false;
  double TimeoutS = 10.0;
  std::string Trace;  // --trace FILE ("-": standard error): the frame trace
  std::string Db;     // --db FILE|URL: the records' store for this run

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
  bool Readback = true;          // write, load, restore: read the table back and compare
  // Commands that replace or erase the table: go on when the transmitter's own table cannot
  // be read first (the journal then records it as unread); otherwise nothing is written.
  bool AllowUnreadBefore = false;
  bool RestoreBefore = false;  // restore --before: the table the record found, not the one sent
  std::optional<long> Last;    // journal: the last N records
  std::string RecordId;        // restore, report --id: the journal record
  std::string Serial;          // report --serial, and every record: the transmitter's serial
  std::string Model;           // --model: the transmitter's model (kept with its serial)
  std::string Customer;        // --customer: whose transmitter it is (kept with its serial)
  std::string OperatorName;    // --operator: who does the work
  bool Unrecorded = false;     // --unrecorded: go on when no record can be written
  bool CheckChain = false;     // journal --check
  std::string Export;          // journal --export jsonl|csv
  bool AllowOverdue = false;   // calibrate, verify: a reference past its due date
  std::optional<double> TemperatureC;  // calibrate, verify: the room's conditions (recorded)
  std::optional<double> HumidityPct;
  std::string InstrumentAction;                // instrument add|list|import
  std::string InstrumentName;                  // instrument add NAME; import FILE
  std::string Kind, Certificate, Issuer, Due;  // instrument add
  std::string DccOutput;                       // report --dcc FILE.xml
  bool SettingsNow = false;  // report: a re-issue with the instruments file's laboratory now

  std::vector<std::string> ScanPorts;  // scan: the ports named (none: the port lists)

  // calibrate, verify (File: ROWS.csv; Output: calibrate's captured rows, -o).
  std::string OnLoad;                    // --on-load CMD; empty: ask at the terminal
  std::optional<double> TolerancePct;    // verify --tolerance PCT (required)
  long Cycles = 1;                       // verify --cycles N
  bool AsFound = false;                  // verify --as-found
  std::optional<long> Readings;          // --readings N: the steady rule's count
  std::optional<double> Spread;          // --spread X: input codes (calibrate) or mA (verify)
  std::optional<double> SettleTimeoutS;  // --settle-timeout-s S
  std::optional<long> SteadyIntervalMs;  // --interval-ms MS for calibrate and verify
  std::string Meter;                     // --meter serial:PORT[,BAUD] | tcp:HOST[:PORT]
  std::string MeterCmd;                  // --meter-cmd CMD: prints one reading in mA
  double MeterTimeoutS = 5;              // --meter-timeout-s S: the longest wait for a reading
  // The procedure (cal/procedure.h): --procedure NAME fills what the options leave unset.
  std::string ProcedureName;          // --procedure NAME; procedure NAME
  std::optional<long> PreloadCycles;  // --preload N
  std::optional<double> DwellS;       // --dwell-s S
};

// Throws TCliError(kExitUsage) with a message naming the offending argument.
TCliOptions ParseCommandLine(const std::vector<std::string>& Args);

// The option names ("--mode", "-o") declared for Command, or for every command when Command
// is empty.
std::vector<std::string> DeclaredOptions(const std::string& Command);

}  // namespace qvcal::cli
