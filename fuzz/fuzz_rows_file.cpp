// ROWS.csv text as qvctl reads it: either rows within the point table's bounds or the tool's
// own error, never anything else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cli/cli_error.h"
#include "cli/rows_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  try {
    const auto rows = qvcal::cli::ParseRows(text, "fuzz.csv");
    if (rows.size() < static_cast<size_t>(qvcal::cli::kMinRows) ||
        rows.size() > static_cast<size_t>(qvcal::cli::kMaxRows)) {
      std::abort();
    }
    for (const auto& r : rows) {
      if (r.InputCode < -1 || r.InputCode > 65535 || r.Line < 1) std::abort();
    }
  } catch (const qvcal::cli::TCliError&) {
  }
  return 0;
}
