// The font embedded in certificates: DejaVu Sans, regular and bold (Latin, Cyrillic, Greek and
// the signs a certificate prints: µ, ±, °, ·). It is looked for, in order, in $QVCAL_FONT_DIR,
// in the folder "fonts" beside the program (the Windows package puts it there, with its
// licence), and in the system's folder of fonts-dejavu-core (the Debian package depends on it).
#pragma once

#include <filesystem>
#include <string>

#include "certificate/pdf_document.h"

namespace qvcal::certificate {

// The fonts found; throws std::runtime_error naming the folders tried when they are not there.
TPdfFonts FindPdfFonts();

// The folder of the running program's executable (empty when the system does not say).
std::filesystem::path ProgramFolder();

}  // namespace qvcal::certificate
