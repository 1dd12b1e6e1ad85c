// The checks of qvctl's option values, as CLI11 validators, so that each subcommand declares
// what it accepts next to the option. A failed check names the option and the value given and
// ends the command line with status 2 before any file or port is touched.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace qvcal::cli {

// Throws TCliError(kExitUsage) with Message and a pointer to the help.
[[noreturn]] void Usage(const std::string& Message);

// A whole number in Min..Max.
CLI::Validator WholeNumber(long Min, long Max);
// A number in Min..Max with a decimal point (no comma); What says what is wanted.
CLI::Validator RealNumber(double Min, double Max, const std::string& What);
// A value that is not empty; What says what is wanted ("a file name").
CLI::Validator NotEmpty(const std::string& What);

struct TCliOptions;

// "YYYY-MM-DD" with a real month and day.
bool IsIsoDate(const std::string& Text);

// --no-readback: the table is not read back and compared after it is written.
void AddNoReadbackFlag(CLI::App& Sub, TCliOptions& Opt);
// --allow-unread-before: go on when the transmitter's own table cannot be read first.
void AddAllowUnreadBeforeFlag(CLI::App& Sub, TCliOptions& Opt);

// --serial, --model, --customer, --operator: the transmitter's identity in the record.
void AddIdentityOptions(CLI::App& Sub, TCliOptions& Opt);
// The identity, and --unrecorded: go on, said plainly, when no record can be written.
void AddRecordOptions(CLI::App& Sub, TCliOptions& Opt);
// The options of a command that replaces or changes a transmitter's table: the table found
// before (--allow-unread-before) and the record's; with the read-back (--no-readback) for one
// that sends a whole table.
void AddTableChangeOptions(CLI::App& Sub, TCliOptions& Opt);
void AddTableWriteOptions(CLI::App& Sub, TCliOptions& Opt);

// --mode 0-24|4-20 (also written 0..24, 4..20) into Mode24.
CLI::Option* AddModeOption(CLI::App& Sub, bool& Mode24);

}  // namespace qvcal::cli
