// Runs a meter command of the bench's own (qvctl --meter-cmd) through the platform's shell,
// with the runner that runs --on-load's command (base/shell_command.h), and collects what it
// prints on its standard output. Its standard error goes to ours.
#pragma once

#include <chrono>
#include <string>

namespace qvcal::meter {

// At most this much output is kept: a reading is one short line.
inline constexpr size_t kMaxCommandOutput = 4096;

// False with Error when the command could not start or did not end within Timeout (it is then
// stopped); else its output (cut at kMaxCommandOutput) and its exit status (128 + N after
// signal N).
bool RunForOutput(const std::string& Command, std::chrono::milliseconds Timeout,
                  std::string& Output, int& Status, std::string& Error);

}  // namespace qvcal::meter
