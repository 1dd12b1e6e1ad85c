// POSIX: posix_spawn of /bin/sh -c. Wait first waits without reaping, so that Stop never sends
// a signal to a process number that the system may already have given to someone else.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/shell_command.h"

extern char** environ;

namespace qvcal {

// Pid stays -1 when the start fails, and Started, Wait and Signal read that as no command. Ended
// turns true under Mutex once waitid sees the exit, before the reap frees the process number.
struct TShellCommand::Impl {
  pid_t Pid = -1;
  int Output = -1;   // the read end of the captured output
  std::mutex Mutex;  // guards Ended against Stop
  bool Ended = false;
  bool Reaped = false;
  bool OwnGroup = false;
  std::string StartError;

  void Signal(int Sig) {
    std::lock_guard<std::mutex> lock(Mutex);
    // With its own group, the negative id signals the whole group: the shell and everything it
    // started. Once Ended is set, no signal goes out, because after the reap the number may belong
    // to another process.
    if (Pid > 0 && !Ended) kill(OwnGroup ? -Pid : Pid, Sig);
  }
};

TShellCommand::TShellCommand(const std::string& Command, bool OwnGroup)
    : TShellCommand(Command, TOptions{OwnGroup, false}) {}

TShellCommand::TShellCommand(const std::string& Command, const TOptions& Options)
    : P(std::make_unique<Impl>()) {
  P->OwnGroup = Options.OwnGroup;
  int out[2] = {-1, -1};
  // O_CLOEXEC keeps both pipe ends out of the shell. The only exception is the copy that the file
  // action below duplicates onto its standard output, because dup2 clears the flag on that copy.
  if (Options.CaptureOutput && pipe2(out, O_CLOEXEC) != 0) {
    P->StartError = std::string("no pipe: ") + std::strerror(errno);
    return;
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Whatever this program ignores or blocks, the shell starts with these four signals at their
  // default action and with an empty mask. An ignored SIGINT would otherwise carry over and leave
  // Stop without effect.
  for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGQUIT}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (Options.OwnGroup) {
    posix_spawnattr_setpgroup(&attr, 0);  // a group named after the command's own id
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // Without capture, the shell's standard output is this program's standard error.
  posix_spawn_file_actions_adddup2(&files, Options.CaptureOutput ? out[1] : STDERR_FILENO,
                                   STDOUT_FILENO);
  // posix_spawn takes non-const char pointers, so the strings are copied into buffers that may be
  // handed out as writable.
  std::string shell = "/bin/sh", dashC = "-c", text = Command;
  std::vector<char*> argv = {shell.data(), dashC.data(), text.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, "/bin/sh", &files, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  // The write end is closed here at once. Otherwise this process would keep a writer open and
  // ReadOutput would never see end of file.
  if (out[1] >= 0) close(out[1]);
  if (rc != 0) {
    if (out[0] >= 0) close(out[0]);
    P->StartError = std::string("cannot start /bin/sh: ") + std::strerror(rc);
    return;
  }
  P->Pid = pid;
  P->Output = out[0];
}

TShellCommand::~TShellCommand() {
  // With the read end closed, a command that is still writing gets SIGPIPE or an error instead of
  // blocking on a full pipe while the destructor waits.
  if (P->Output >= 0) close(P->Output);
  if (P->Pid > 0 && !P->Reaped) {
    Stop();
    Wait();
  }
}

bool TShellCommand::Started() const {
  return P->Pid > 0;
}

const std::string& TShellCommand::StartError() const {
  return P->StartError;
}

bool TShellCommand::ReadOutput(std::string& Output, size_t MaxBytes, TClock::time_point Deadline) {
  if (P->Output < 0) return true;
  char buffer[512];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now());
    // The time left is counted in whole milliseconds, so less than 1 ms left (0.4 ms becomes 0)
    // counts as the deadline passed.
    if (left.count() <= 0) return false;
    pollfd p{P->Output, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready <= 0) continue;  // interrupted, or the deadline (seen above)
    const ssize_t n = read(P->Output, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // every writer has closed: the command is ending
    // Reading goes on past MaxBytes so that the pipe is drained, but only what still fits is
    // appended. With MaxBytes 1000, 900 held and 512 read, 100 are appended; once the string is
    // full, 0 are appended.
    Output.append(buffer,
                  std::min(MaxBytes - std::min(MaxBytes, Output.size()), static_cast<size_t>(n)));
  }
  close(P->Output);
  P->Output = -1;
  return true;
}

int TShellCommand::Wait() {
  // A command that never started or was already reaped gives -1 at once, so the destructor's Wait
  // after an earlier Wait does not block.
  if (P->Pid <= 0 || P->Reaped) return -1;
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped, so its number cannot be reused while Ended is being set.
  // Only after that does waitpid reap it, and both calls retry on EINTR.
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
  // An exit by signal N maps to 128 + N, so SIGINT (2) gives 130, as a shell reports it.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void TShellCommand::Stop() {
  P->Signal(SIGINT);
}

void TShellCommand::Kill() {
  P->Signal(SIGKILL);
}

}  // namespace qvcal
