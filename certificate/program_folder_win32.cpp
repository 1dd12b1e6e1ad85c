/*
 * Finds the running program's folder from its module path, doubling the buffer while the path
 * fills it, up to 32768 characters; an empty path on failure.
 */
#include <windows.h>

#include <vector>

#include "certificate/font_files.h"

namespace qvcal::certificate {

std::filesystem::path ProgramFolder() {
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return {};
    if (n < name.size()) return std::filesystem::path(std::wstring(name.data(), n)).parent_path();
    if (name.size() >= 32768) return {};
    name.resize(name.size() * 2);
  }
}

}  // namespace qvcal::certificate
