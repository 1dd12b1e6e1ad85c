#include "certificate/font_files.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "base/whole_file.h"

namespace qvcal::certificate {

TPdfFonts FindPdfFonts() {
  std::vector<std::filesystem::path> folders;
  if (const char* set = std::getenv("QVCAL_FONT_DIR"); set && *set) {
    folders.push_back(PathFromUtf8(set));
  }
  if (const auto program = ProgramFolder(); !program.empty()) folders.push_back(program / "fonts");
  folders.push_back(QVCAL_SYSTEM_FONT_DIR);
  std::string tried;
  for (const auto& folder : folders) {
    const auto regular = folder / "DejaVuSans.ttf";
    const auto bold = folder / "DejaVuSans-Bold.ttf";
    std::error_code ec;
    if (std::filesystem::is_regular_file(regular, ec) &&
        std::filesystem::is_regular_file(bold, ec)) {
      return {regular.string(), bold.string()};
    }
    tried += (tried.empty() ? "" : ", ") + folder.string();
  }
  throw std::runtime_error("the certificate font DejaVu Sans is not found (looked in " + tried +
                           ")");
}

}  // namespace qvcal::certificate
