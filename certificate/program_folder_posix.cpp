/*
 * Finds the running program's folder through the /proc/self/exe link; an empty path when it cannot
 * be read.
 */
#include <system_error>

#include "certificate/font_files.h"

namespace qvcal::certificate {

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace qvcal::certificate
