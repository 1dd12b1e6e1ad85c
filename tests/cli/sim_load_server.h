// The force machine of the guided-command tests: a --on-load command that puts "load L" on a
// simulator's console and waits for its answer, through two named pipes that a thread of the
// test serves (the command returns only once the load is applied, as a bench's would).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/console.h"
#include "sim/simulator.h"

namespace qvcal::cli::test {

class TSimLoadServer {
 public:
  TSimLoadServer(sim::TSimulator& Simulator, const std::string& Folder)
      : Sim(Simulator), In(Folder + "/console.in"), Out(Folder + "/console.out") {
    mkfifo(In.c_str(), 0600);
    mkfifo(Out.c_str(), 0600);
    Thread = std::thread([this] { Serve(); });
  }
  ~TSimLoadServer() {
    Stopping.store(true);
    // Both ends opened for reading and writing never block, and end whichever open the
    // serving thread is waiting in.
    const int out = open(Out.c_str(), O_RDWR);
    const int in = open(In.c_str(), O_RDWR);
    Thread.join();
    close(in);
    close(out);
  }

  // The --on-load command; Prefix runs first in the same shell (a test's own mischief).
  std::string Command(const std::string& Prefix = "") const {
    return Prefix + "echo 'load {load}' > " + In + " && read -r answer < " + Out +
           " && case \"$answer\" in ok*) ;; *) exit 1 ;; esac";
  }
  // The console lines received, in order.
  std::vector<std::string> Received() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Lines;
  }

 private:
  void Serve() {
    // The command's shell can be gone before it reads the answer (a test that interrupts
    // qvctl mid-command ends it): the write then fails with EPIPE instead of raising SIGPIPE,
    // which would end the whole test program.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    for (;;) {
      const int in = open(In.c_str(), O_RDONLY);
      if (Stopping.load()) {
        close(in);
        return;
      }
      std::string line;
      char c;
      while (read(in, &c, 1) == 1 && c != '\n') line += c;
      close(in);
      const std::string answer = sim::RunConsoleCommand(Sim, line).Output;
      {
        std::lock_guard<std::mutex> lock(Mutex);
        Lines.push_back(line);
      }
      const int out = open(Out.c_str(), O_WRONLY);
      if (Stopping.load()) {
        close(out);
        return;
      }
      (void)!write(out, answer.data(), answer.size());
      close(out);
    }
  }

  sim::TSimulator& Sim;
  const std::string In;
  const std::string Out;
  std::atomic<bool> Stopping{false};
  std::mutex Mutex;  // guards Lines
  std::vector<std::string> Lines;
  std::thread Thread;
};

}  // namespace qvcal::cli::test
