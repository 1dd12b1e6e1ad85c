// POSIX: posix_spawn of /bin/sh -c. Wait first waits without reaping, so that Stop never sends
// a signal to a process number that the system may already have given to someone else.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "base/shell_command.h"

extern char** environ;

namespace qvcal {

struct TShellCommand::Impl {
  pid_t Pid = -1;
  std::mutex Mutex;  // guards Ended against Stop
  bool Ended = false;
  bool Reaped = false;
  bool OwnGroup = false;
};

TShellCommand::TShellCommand(const std::string& Command, bool OwnGroup)
    : P(std::make_unique<Impl>()) {
  P->OwnGroup = OwnGroup;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGQUIT}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (OwnGroup) {
    posix_spawnattr_setpgroup(&attr, 0);  // a group named after the command's own id
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, STDERR_FILENO, STDOUT_FILENO);
  std::string shell = "/bin/sh", dashC = "-c", text = Command;
  std::vector<char*> argv = {shell.data(), dashC.data(), text.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/bin/sh", &files, &attr, argv.data(), environ) == 0) P->Pid = pid;
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
}

TShellCommand::~TShellCommand() {
  if (P->Pid > 0 && !P->Reaped) {
    Stop();
    Wait();
  }
}

bool TShellCommand::Started() const {
  return P->Pid > 0;
}

int TShellCommand::Wait() {
  if (P->Pid <= 0 || P->Reaped) return -1;
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(P->Pid), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) break;
  }
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    P->Ended = true;
  }
  int status = 0;
  while (waitpid(P->Pid, &status, 0) < 0 && errno == EINTR) {
  }
  P->Reaped = true;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void TShellCommand::Stop() {
  std::lock_guard<std::mutex> lock(P->Mutex);
  if (P->Pid > 0 && !P->Ended) kill(P->OwnGroup ? -P->Pid : P->Pid, SIGINT);
}

}  // namespace qvcal
