#include "certificate/font_files.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "base/whole_file.h"

namespace qvcal::certificate {

namespace {

// Whether File begins as a TrueType font does (its sfnt version 1.0, or "true"). The PDF
// library reads a font's tables without checking them and can crash on a file that is none.
bool LooksLikeTrueType(const std::filesystem::path& File) {
  std::vector<uint8_t> head;
  if (!ReadFileStart(File, 4, head) || head.size() < 4) return false;
  const bool version1 = head[0] == 0 && head[1] == 1 && head[2] == 0 && head[3] == 0;
  const bool apple = head[0] == 't' && head[1] == 'r' && head[2] == 'u' && head[3] == 'e';
  return version1 || apple;
}

}  // namespace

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
      for (const auto& font : {regular, bold}) {
        if (!LooksLikeTrueType(font)) {
          throw std::runtime_error("the font file " + font.string() + " is no TrueType font");
        }
      }
      return {regular.string(), bold.string()};
    }
    tried += (tried.empty() ? "" : ", ") + folder.string();
  }
  throw std::runtime_error("the certificate font DejaVu Sans is not found (looked in " + tried +
                           ")");
}

}  // namespace qvcal::certificate
