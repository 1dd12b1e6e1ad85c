#include "cli/utf8_process.h"

namespace qvcal::cli {

std::vector<std::string> Utf8Arguments(int Argc, char** Argv) {
  // The system hands them over as the user's locale has them: UTF-8 on every system we serve.
  if (Argc < 1 || Argv == nullptr) return {};
  return std::vector<std::string>(Argv + 1, Argv + Argc);
}

void UseUtf8Console() {}

}  // namespace qvcal::cli
