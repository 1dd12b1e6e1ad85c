// Windows: the console calls the control handler on a thread of its own, so the callback can
// run there directly.
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <iostream>
#include <mutex>

#include "cli/operator_input.h"
#include "cli/terminal.h"

namespace qvcal::cli {

namespace {

std::mutex HandlerLock;  // guards Handler against the console's thread
std::function<void()> Handler;

BOOL WINAPI ConsoleHandler(DWORD Event) {
  if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT) return FALSE;
  std::lock_guard<std::mutex> lock(HandlerLock);
  if (Handler) Handler();
  return TRUE;
}

}  // namespace

bool StderrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

bool StdinIsTerminal() {
  return _isatty(_fileno(stdin)) != 0;
}

// The console ends a pending read itself when Ctrl-C is pressed; the standard stream suffices.
std::unique_ptr<TOperatorInput> TerminalInput() {
  return StreamInput(std::cin);
}

struct TInterruptWatch::Impl {};

TInterruptWatch::TInterruptWatch(std::function<void()> OnInterrupt) : P(std::make_unique<Impl>()) {
  {
    std::lock_guard<std::mutex> lock(HandlerLock);
    Handler = std::move(OnInterrupt);
  }
  SetConsoleCtrlHandler(ConsoleHandler, TRUE);
}

TInterruptWatch::~TInterruptWatch() {
  SetConsoleCtrlHandler(ConsoleHandler, FALSE);
  std::lock_guard<std::mutex> lock(HandlerLock);
  Handler = nullptr;
}

}  // namespace qvcal::cli
