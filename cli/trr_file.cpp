#include "cli/trr_file.h"

#include "cal/cal_error.h"
#include "cli/cli_error.h"
#include "cli/file_io.h"
#include "qv2/qv2_table_file.h"

namespace qvcal::cli {

TTrrFile ReadTrrFile(const std::string& Path) {
  uint64_t size = 0;
  // Enough for either kind; bytes after the image are only counted.
  const std::vector<uint8_t> data = ReadFileHead(Path, qv2::kTableFileSize, &size);
  try {
    return cal::TrrFileOfBytes(data, size, Path);
  } catch (const cal::TCalError& e) {
    throw TCliError(kExitUsage, e.what());
  }
}

}  // namespace qvcal::cli
