// A command of the bench's own (the force machine's command of qvctl calibrate/verify
// --on-load and of the window's verification), run through the platform's shell as a script
// author expects: /bin/sh -c on POSIX, cmd.exe /c on Windows. It inherits the program's
// standard input and error; its standard output goes to the program's standard error, so that
// qvctl's results (JSON among them) stay clean. On POSIX it starts with the signals that qvctl
// holds for its interrupt watch unblocked, so that Ctrl-C reaches it as it reaches any command.
// One source file per platform: shell_command_posix.cpp, shell_command_win32.cpp.
#pragma once

#include <memory>
#include <string>

namespace qvcal {

class TShellCommand {
 public:
  // OwnGroup: the command and whatever it starts form a process group of their own (POSIX),
  // so that Stop reaches all of them; for a program without a terminal (the window). Without
  // it the command stays in the program's group, where the terminal's Ctrl-C reaches it.
  explicit TShellCommand(const std::string& Command, bool OwnGroup = false);
  ~TShellCommand();  // stops a command still running and waits for it
  TShellCommand(const TShellCommand&) = delete;
  TShellCommand& operator=(const TShellCommand&) = delete;

  bool Started() const;
  // Blocks until the command has ended: its exit status (128 + N after signal N), -1 when it
  // never started. Call it once, on any one thread.
  int Wait();
  // Asks a command still running to stop (SIGINT, as Ctrl-C would, to its whole group when it
  // has its own; Windows: terminated). Safe from another thread while Wait blocks.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> P;
};

}  // namespace qvcal
