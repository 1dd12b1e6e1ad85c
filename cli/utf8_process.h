// qvctl's text is UTF-8 inside, on every system: the arguments as the program receives them,
// and the console it writes to. One source file per platform: utf8_process_posix.cpp (the
// arguments as they come), utf8_process_win32.cpp (the UTF-16 command line, and a console
// switched to UTF-8), so that "Датчик-5.trr" or a port named in Cyrillic works under any code
// page.
#pragma once

#include <string>
#include <vector>

namespace qvcal::cli {

// The program's arguments after its name, in UTF-8.
std::vector<std::string> Utf8Arguments(int Argc, char** Argv);

// Output (and input) of an attached console in UTF-8; nothing where there is nothing to set.
void UseUtf8Console();

}  // namespace qvcal::cli
