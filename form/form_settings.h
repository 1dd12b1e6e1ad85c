// The window's settings that outlive a run: the fixed-port choice and name, the output range, the
// maximum load and the number of points, the operator's name and where the records are kept.
// The table's rows and captured codes are never among them, nor the transmitter's serial: they
// belong to the transmitter on the bench at the time.
//
// File format: UTF-8 text, one "key=value" a line; unknown keys, blank lines and lines starting
// with '#' are skipped, so that a later version may add keys. A key that is missing or whose
// value does not fit keeps its default; a file that cannot be read gives the defaults.
//   fixed_port=0|1    port=ttyUSB0    range=4-20|0-24    max_load=20.00    points=5
//   operator=Иванов И. И.    records=/path/records.db | postgresql://user@host/db
// A records server's password is never written here (libpq takes it from its password file or
// its environment): a URL holding one is written without it.
#pragma once

#include <filesystem>
#include <string>

namespace qvcal {

struct TFormSettings {
  bool FixedPort = false;
  std::string PortName;  // empty: the platform's first usual port
  bool Mode24 = true;
  // The maximum load as the operator left it ("20.00", "5.5", "12.", "50"): what the field's
  // rule (form/input_rules.h) lets through, with at least one digit.
  std::string MaxLoad = "20.00";
  int Points = 5;        // 1..30
  std::string Operator;  // one line of text; empty: none yet
  std::string Records;   // the records' store; empty: the default (journal/journal_file.h)
};

// Parses a file's text; what does not fit keeps the default.
TFormSettings ParseFormSettings(const std::string& Text);
std::string FormatFormSettings(const TFormSettings& Settings);

TFormSettings LoadFormSettings(const std::filesystem::path& File);
// Creates the folder when missing and replaces the file whole; false when that failed (the
// settings are then simply not remembered).
bool SaveFormSettings(const std::filesystem::path& File, const TFormSettings& Settings);

// A maximum load as the field accepts it, with at least one digit.
bool IsMaxLoadText(const std::string& Digits);

}  // namespace qvcal
