// POSIX: the signals are blocked in the creating thread (and so in every thread it starts
// afterwards) and taken by sigwait on a thread of the watch's own, where the callback may lock
// and notify as any thread can, which a signal handler may not.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "cli/terminal.h"

namespace qvcal::cli {

bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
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
  pthread_kill(P->Waiter.native_handle(), SIGTERM);
  P->Waiter.join();
  pthread_sigmask(SIG_SETMASK, &P->Previous, nullptr);
}

}  // namespace qvcal::cli
