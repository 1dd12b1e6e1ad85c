#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include "cli/utf8_process.h"

namespace qvcal::cli {

namespace {

std::string Utf8(const wchar_t* Text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, Text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));  // the terminating zero
  return out;
}

}  // namespace

std::vector<std::string> Utf8Arguments(int Argc, char** Argv) {
  // The narrow arguments are in the ANSI code page (1251 under a Russian locale, unless the
  // manifest's UTF-8 is honoured): a Cyrillic file name would arrive as bytes that are no
  // UTF-8, or as "?". The UTF-16 command line holds every name as typed.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    if (Argc < 1 || Argv == nullptr) return {};
    return std::vector<std::string>(Argv + 1, Argv + Argc);
  }
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(Utf8(wide[i]));
  LocalFree(wide);
  return args;
}

void UseUtf8Console() {
  // Fails harmlessly without a console (output to a pipe or a file is UTF-8 bytes as written).
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

}  // namespace qvcal::cli
