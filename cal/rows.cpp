/*
 * Parses the text of a rows file into TRow values line by line, throwing TCalError(BadInput) with
 * a name:line prefix at the first malformed line. RowsOfText skips a byte-order mark and blank or
 * "#" lines. It picks the separator from the first content line with DetectSeparator, splits each
 * line with SplitFields, and treats that first line as a header when none of its fields parses as
 * a number. Loads and currents go through ParseNumber, which takes a decimal comma only in ';'
 * files; input codes go through ParseInputCode.
 */
#include "cal/rows.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "cal/cal_error.h"

namespace qvcal::cal {

namespace {

[[noreturn]] void Malformed(const std::string& What) {
  throw TCalError(TCalFailure::BadInput, What);
}

std::string Trim(const std::string& Text) {
  const size_t first = Text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const size_t last = Text.find_last_not_of(" \t");
  return Text.substr(first, last - first + 1);
}

// Spreadsheets in locales with a decimal comma write ';' between the fields: a file whose first
// line holds a ';' outside quotes is such a file, and its numbers may carry a decimal comma.
char DetectSeparator(const std::string& Line) {
  bool quoted = false;
  for (const char c : Line) {
    // Toggling on every quote also covers a doubled "" inside a quoted field, which flips the
    // state twice and leaves it unchanged.
    if (c == '"') quoted = !quoted;
    if (!quoted && c == ';') return ';';
  }
  return ',';
}

// Splits a line at Separator; a field in double quotes may hold it, and "" is a quote.
// False for a quote that is never closed.
bool SplitFields(const std::string& Line, char Separator, std::vector<std::string>& Fields) {
  Fields.clear();
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < Line.size(); ++i) {
    const char c = Line[i];
    if (quoted) {
      if (c == '"' && i + 1 < Line.size() && Line[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"' && Trim(field).empty()) {
      field.clear();
      quoted = true;
    } else if (c == Separator) {
      Fields.push_back(Trim(field));
      field.clear();
    } else {
      field += c;
    }
  }
  if (quoted) return false;
  Fields.push_back(Trim(field));
  return true;
}

// DecimalComma: "4,00" is 4.0 (a ';'-separated file); "." is taken in either file.
std::optional<double> ParseNumber(std::string Text, bool DecimalComma) {
  if (DecimalComma) {
    const size_t comma = Text.find(',');
    if (comma != std::string::npos) {
      // In a decimal-comma file only one comma is allowed, with no point before or after it, so
      // "1,000.5" and "1,2,3" are refused while "4,00" becomes "4.00".
      if (Text.find_first_of(",.", comma + 1) != std::string::npos || Text.find('.') < comma) {
        return std::nullopt;
      }
      Text[comma] = '.';
    }
  }
  // One leading '+' is dropped because from_chars does not accept it; a second one, as in "++4",
  // is refused.
  if (!Text.empty() && Text[0] == '+') Text.erase(0, 1);
  if (Text.empty() || Text[0] == '+') return std::nullopt;
  double value = 0;
  const char* end = Text.data() + Text.size();
  const auto res = std::from_chars(Text.data(), end, value);
  // The whole field must be consumed, so "4 mA" fails, and infinities or NaN are refused.
  if (res.ec != std::errc() || res.ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<int> ParseInputCode(const std::string& Text) {
  long value = 0;
  const char* end = Text.data() + Text.size();
  const auto res = std::from_chars(Text.data(), end, value);
  // from_chars accepts a leading '-', so a negative code parses and then fails the range check
  // here.
  if (Text.empty() || res.ec != std::errc() || res.ptr != end || value < 0 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

}  // namespace

std::vector<TRow> RowsOfText(const std::string& Text, const std::string& Name) {
  std::vector<TRow> rows;
  std::vector<std::string> fields;
  bool firstContentLine = true;
  char separator = ',';
  int lineNo = 0;
  size_t pos = 0;
  // A UTF-8 byte-order mark, as spreadsheets write it.
  if (Text.rfind("\xEF\xBB\xBF", 0) == 0) pos = 3;

  while (pos < Text.size()) {
    size_t eol = Text.find('\n', pos);
    if (eol == std::string::npos) eol = Text.size();
    std::string line = Text.substr(pos, eol - pos);
    pos = eol + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = Name + ":" + std::to_string(lineNo) + ": ";
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;

    // The separator is fixed by the first non-blank, non-comment line, whether it is a header or
    // data, and kept for the rest of the file.
    if (firstContentLine) separator = DetectSeparator(line);
    const bool decimalComma = separator == ';';
    if (!SplitFields(line, separator, fields)) {
      Malformed(where + "a quote is not closed");
    }

    if (firstContentLine) {
      firstContentLine = false;
      bool anyNumber = false;
      for (const auto& f : fields) {
        anyNumber = anyNumber || ParseNumber(f, decimalComma).has_value();
      }
      // A first line with any field that parses as a number is read as a data row, so
      // "load;current;0" is not skipped as a header.
      if (!anyNumber) continue;  // the header line
    }

    if (fields.size() < 2 || fields.size() > 3) {
      const std::string sep(1, separator);
      Malformed(where + "expected load_tf" + sep + "current_ma" + sep +
                "input_code (3 fields separated by '" + sep +
                "', as on the file's first line), found " + std::to_string(fields.size()));
    }

    TRow row;
    row.Line = lineNo;
    const auto load = ParseNumber(fields[0], decimalComma);
    if (!load) Malformed(where + "load_tf '" + fields[0] + "' is not a number");
    row.LoadTf = *load;
    const auto current = ParseNumber(fields[1], decimalComma);
    if (!current) {
      Malformed(where + "current_ma '" + fields[1] + "' is not a number");
    }
    row.CurrentMa = *current;
    // A third field that is empty or missing leaves the row unticked, with code -1.
    if (fields.size() == 3 && !fields[2].empty()) {
      const auto code = ParseInputCode(fields[2]);
      if (!code) {
        Malformed(where + "input_code '" + fields[2] +
                  "' is not a whole number 1..65535 (leave it empty for "
                  "a row that is not ticked)");
      }
      if (*code == 0) {
        Malformed(where +
                  "input_code 0 is what the window takes for a failed "
                  "read, never a ticked row (capture the row again)");
      }
      row.InputCode = *code;
    }
    // The limit is checked before each push, so the error names the line of the 32nd row.
    if (rows.size() >= static_cast<size_t>(kMaxRows)) {
      Malformed(where + "more than " + std::to_string(kMaxRows) +
                " rows; the point table holds rows 0.." + std::to_string(kMaxRows - 1));
    }
    rows.push_back(row);
  }

  if (rows.size() < static_cast<size_t>(kMinRows)) {
    Malformed(Name + ": " + std::to_string(rows.size()) +
              " row(s); the point table uses at least rows 0 and 1 (the "
              "zero-load row and the full-load row)");
  }
  return rows;
}

void RequireTicked(const std::vector<TRow>& Rows, const std::string& Name) {
  for (const TRow& row : Rows) {
    if (row.Ticked()) return;
  }
  Malformed(Name +
            ": no row has an input code, so there is no table to build "
            "(load sends the table of a .trr file as it is)");
}

}  // namespace qvcal::cal
