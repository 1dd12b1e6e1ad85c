#include "meter/command_runner.h"

#include "base/shell_command.h"

namespace qvcal::meter {

bool RunForOutput(const std::string& Command, std::chrono::milliseconds Timeout,
                  std::string& Output, int& Status, std::string& Error) {
  Output.clear();
  // A group (a job on Windows) of its own: a command past its time is ended with whatever it
  // started, not only the shell.
  TShellCommand shell(Command, TShellCommand::TOptions{true, true});
  if (!shell.Started()) {
    Error = shell.StartError();
    return false;
  }
  if (!shell.ReadOutput(Output, kMaxCommandOutput, TShellCommand::TClock::now() + Timeout)) {
    shell.Kill();
    shell.Wait();
    Error = "did not end within " + std::to_string(Timeout.count()) + " ms";
    return false;
  }
  Status = shell.Wait();
  return true;
}

}  // namespace qvcal::meter
