// A command of the bench's own, run through the platform's shell as a script author expects:
// /bin/sh -c on POSIX, cmd.exe /c on Windows. The one process runner of the system: the force
// machine's command (qvctl calibrate/verify --on-load, the window's verification) and the
// reference meter's command (meter/command_runner.h) both run here.
//
// It inherits the program's standard input and error. Its standard output goes to the
// program's standard error, so that qvctl's results (JSON among them) stay clean, or, when
// captured, to ReadOutput. On POSIX it starts with the signals that qvctl holds for its
// interrupt watch unblocked, so that Ctrl-C reaches it as it reaches any command.
//
// Stopping reaches what the command started too: on Windows the command runs in a job object
// of its own (assigned before its first instruction: created suspended, assigned, resumed)
// that Stop terminates whole and that takes every process with it when it closes; on POSIX,
// with OwnGroup, in a process group of its own that Stop signals.
// One source file per platform: shell_command_posix.cpp, shell_command_win32.cpp.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace qvcal {

class TShellCommand {
 public:
  using TClock = std::chrono::steady_clock;

  struct TOptions {
    // The command and whatever it starts form a process group of their own (POSIX), so that
    // Stop reaches all of them; for a program without a terminal (the window), or a command
    // stopped on its own deadline. Without it the command stays in the program's group, where
    // the terminal's Ctrl-C reaches it. (Windows: always a job of its own.)
    bool OwnGroup = false;
    // Its standard output comes to ReadOutput.
    bool CaptureOutput = false;
  };

  explicit TShellCommand(const std::string& Command, bool OwnGroup = false);
  TShellCommand(const std::string& Command, const TOptions& Options);
  ~TShellCommand();  // stops a command still running and waits for it
  TShellCommand(const TShellCommand&) = delete;
  TShellCommand& operator=(const TShellCommand&) = delete;

  bool Started() const;
  // Why it did not start ("" when it did).
  const std::string& StartError() const;
  // With CaptureOutput: collects what the command prints into Output (at most MaxBytes kept)
  // until it closes its output (true) or Deadline passes (false). Call it before Wait.
  bool ReadOutput(std::string& Output, size_t MaxBytes, TClock::time_point Deadline);
  // Blocks until the command has ended: its exit status (128 + N after signal N), -1 when it
  // never started. Call it once, on any one thread.
  int Wait();
  // Asks a command still running to stop, with what it started (SIGINT, as Ctrl-C would, to
  // its whole group when it has its own; Windows: the job terminated). Safe from another
  // thread while Wait blocks.
  void Stop();
  // Ends it at once (SIGKILL to its group when it has its own; Windows: as Stop).
  void Kill();

 private:
  struct Impl;
  std::unique_ptr<Impl> P;
};

}  // namespace qvcal
