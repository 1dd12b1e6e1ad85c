/*
 * Reads and parses a file of table rows for qvctl, turning the cal layer's TCalError into a
 * TCliError with the usage status.
 */
#include "cli/rows_file.h"

#include "cal/cal_error.h"
#include "cli/cli_error.h"
#include "cli/file_io.h"

namespace qvcal::cli {

std::vector<TRow> ParseRows(const std::string& Text, const std::string& Name) {
  try {
    return cal::RowsOfText(Text, Name);
  } catch (const cal::TCalError& e) {
    throw TCliError(kExitUsage, e.what());
  }
}

void RequireTickedRow(const std::vector<TRow>& Rows, const std::string& Name) {
  try {
    cal::RequireTicked(Rows, Name);
  } catch (const cal::TCalError& e) {
    throw TCliError(kExitUsage, e.what());
  }
}

std::vector<TRow> ReadRowsFile(const std::string& Path) {
  uint64_t total = 0;
  // At most one byte past the limit is read while total gets the full size, so an oversized file,
  // e.g. one of limit plus 5 bytes, is rejected before parsing.
  const std::vector<uint8_t> data = ReadFileHead(Path, cal::kMaxRowsFileBytes + 1, &total);
  if (total > cal::kMaxRowsFileBytes) {
    throw TCliError(kExitUsage, Path + ": too large for a file of table rows");
  }
  return ParseRows(std::string(data.begin(), data.end()), Path);
}

}  // namespace qvcal::cli
