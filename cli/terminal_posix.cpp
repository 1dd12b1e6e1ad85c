// POSIX: the signals are blocked in the creating thread (and so in every thread it starts
// afterwards) and taken by sigwait on a thread of the watch's own, where the callback may lock
// and notify as any thread can, which a signal handler may not.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "cli/operator_input.h"
#include "cli/terminal.h"

namespace qvcal::cli {

bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}

bool StdinIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

namespace {

// Standard input read a byte at a time (a terminal hands over whole lines anyway, and nothing
// read past the line is lost), polled together with a pipe that Wake writes to.
class TTerminalInput : public TOperatorInput {
 public:
  TTerminalInput() {
    if (pipe(WakePipe) == 0) {
      for (int fd : WakePipe) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  ~TTerminalInput() override {
    for (int fd : WakePipe) {
      if (fd >= 0) close(fd);
    }
  }
  std::optional<std::string> ReadLine() override {
    std::string line;
    for (;;) {
      if (Woken.load()) return std::nullopt;
      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {WakePipe[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      if (fds[1].revents != 0) return std::nullopt;
      char c = 0;
      const ssize_t n = read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      if (c == '\n') return line;
      if (c != '\r') line += c;
    }
  }
  void Wake() override {
    Woken.store(true);
    const char c = 1;
    if (WakePipe[1] >= 0) (void)!write(WakePipe[1], &c, 1);
  }

 private:
  int WakePipe[2] = {-1, -1};
  std::atomic<bool> Woken{false};
};

}  // namespace

std::unique_ptr<TOperatorInput> TerminalInput() {
  return std::make_unique<TTerminalInput>();
}

struct TInterruptWatch::Impl {
  std::function<void()> OnInterrupt;
  sigset_t Watched{};
  sigset_t Previous{};
  std::atomic<bool> Ending{false};
  std::thread Waiter;  // owned: ended by the destructor with a signal of its own
};

TInterruptWatch::TInterruptWatch(std::function<void()> OnInterrupt) : P(std::make_unique<Impl>()) {
  P->OnInterrupt = std::move(OnInterrupt);
  sigemptyset(&P->Watched);
  sigaddset(&P->Watched, SIGINT);
  sigaddset(&P->Watched, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &P->Watched, &P->Previous);
  P->Waiter = std::thread([impl = P.get()] {
    for (;;) {
      int sig = 0;
      if (sigwait(&impl->Watched, &sig) != 0) continue;
      if (impl->Ending.load()) return;
      if (impl->OnInterrupt) impl->OnInterrupt();
    }
  });
}

TInterruptWatch::~TInterruptWatch() {
  P->Ending.store(true);
  // Wakes the waiter from sigwait, which takes SIGTERM; it then sees Ending and returns.
  pthread_kill(P->Waiter.native_handle(), SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
  P->Waiter.join();
  pthread_sigmask(SIG_SETMASK, &P->Previous, nullptr);
}

}  // namespace qvcal::cli
