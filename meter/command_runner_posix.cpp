/*
 * Runs a command through /bin/sh -c with posix_spawn, with its standard output on a close-on-exec
 * pipe and its other streams inherited, and reads that pipe until every writer has closed it or
 * the deadline passes. On a time-out the shell's process is killed with SIGKILL and reaped;
 * otherwise its wait status becomes the returned exit status.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "meter/command_runner.h"

extern char** environ;

namespace qvcal::meter {

namespace {

// Maps a wait status to the shell's convention: the exit code, or 128 + N for signal N (SIGKILL,
// 9, gives 137), and -1 for any other status.
int ExitStatus(int WaitStatus) {
  if (WIFEXITED(WaitStatus)) return WEXITSTATUS(WaitStatus);
  if (WIFSIGNALED(WaitStatus)) return 128 + WTERMSIG(WaitStatus);
  return -1;
}

}  // namespace

bool RunForOutput(const std::string& Command, std::chrono::milliseconds Timeout,
                  std::string& Output, int& Status, std::string& Error) {
  using TClock = std::chrono::steady_clock;
  Output.clear();
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    Error = std::string("no pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The caller may hold signals blocked for its own interrupt watch: the command starts with
  // none blocked, so that Ctrl-C and our stop reach it as they reach any command.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  const char* argv[] = {"/bin/sh", "-c", Command.c_str(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent's copy of the write end is closed at once, so that read sees end of stream once the
  // command and whatever inherited its output have closed theirs.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    Error = std::string("cannot start /bin/sh: ") + std::strerror(rc);
    return false;
  }
  const auto deadline = TClock::now() + Timeout;
  bool timedOut = false;
  char buffer[512];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A poll that ran out returns 0 and loops back, so the deadline check at the top ends the
    // wait.
    if (ready <= 0) continue;
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // every writer has closed: the command is ending
    // Output past kMaxCommandOutput is still read, then dropped rather than left in the pipe, so
    // the command never blocks on a full pipe.
    const size_t room = kMaxCommandOutput - std::min(kMaxCommandOutput, Output.size());
    Output.append(buffer, std::min(room, static_cast<size_t>(n)));
  }
  close(out[0]);
  if (timedOut) kill(pid, SIGKILL);
  int ws = 0;
  while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    Error = "did not end within " + std::to_string(Timeout.count()) + " ms";
    return false;
  }
  Status = ExitStatus(ws);
  return true;
}

}  // namespace qvcal::meter
