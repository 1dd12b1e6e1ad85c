// The little that qvctl needs from the console beyond standard streams: whether standard error
// is a terminal (for the progress bar) and a way to hear Ctrl-C. One source file per platform:
// terminal_posix.cpp, terminal_win32.cpp.
#pragma once

#include <functional>
#include <memory>

namespace qvcal::cli {

bool StderrIsTerminal();
bool StdinIsTerminal();

// While it lives, an interrupt (SIGINT or SIGTERM; Ctrl-C or Ctrl-Break on Windows) calls
// OnInterrupt on a thread of its own instead of ending the process. Create it before the
// threads that should not receive the signal (POSIX threads inherit the blocked mask).
class TInterruptWatch {
 public:
  explicit TInterruptWatch(std::function<void()> OnInterrupt);
  ~TInterruptWatch();
  TInterruptWatch(const TInterruptWatch&) = delete;
  TInterruptWatch& operator=(const TInterruptWatch&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> P;
};

}  // namespace qvcal::cli
