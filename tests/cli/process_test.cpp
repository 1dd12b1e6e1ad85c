// The qvctl program itself: its exit statuses, Ctrl-C during monitor and during a search, and the
// progress bar that appears only when standard error is a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "sim/simulator.h"
#include "tests/cli/cli_test_util.h"
#include "tests/cli/sim_load_server.h"
#include "tests/support/pty.h"

extern char** environ;

namespace qvcal::cli::test {
namespace {

using TClock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(30);  // only catches hangs

// A running qvctl with its standard output (and standard error, unless given a descriptor of
// the test's choice) on pipes.
class TChild {
 public:
  explicit TChild(const std::vector<std::string>& Args, int StderrFd = -1) {
    int out[2];
    int err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, StderrFd >= 0 ? StderrFd : err[1], 2);
    std::vector<std::string> argv = {QVCTL_PATH};
    argv.insert(argv.end(), Args.begin(), Args.end());
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&Pid, QVCTL_PATH, &actions, nullptr, cargs.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    OutFd = out[0];
    ErrFd = err[0];
  }
  ~TChild() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    close(OutFd);
    close(ErrFd);
  }

  // Reads standard output until Pred(text so far) holds; false at the deadline or its end.
  bool ReadOutUntil(const std::function<bool(const std::string&)>& Pred) {
    const auto deadline = TClock::now() + kDeadline;
    while (!Pred(Out)) {
      if (!ReadSome(deadline)) return Pred(Out);
    }
    return true;
  }

  // Reads both streams to their end and returns the exit status (-1 if it did not exit).
  int Finish() {
    const auto deadline = TClock::now() + kDeadline;
    while (ReadSome(deadline)) {
    }
    int status = 0;
    waitpid(Pid, &status, 0);
    Pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t Pid = -1;
  std::string Out;
  std::string Err;

 private:
  // One poll round over the open streams; false once both have ended or at the deadline.
  bool ReadSome(TClock::time_point Deadline) {
    pollfd fds[2] = {{OutOpen ? OutFd : -1, POLLIN, 0}, {ErrOpen ? ErrFd : -1, POLLIN, 0}};
    if (!OutOpen && !ErrOpen) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
    if (left <= 0 || poll(fds, 2, static_cast<int>(left)) <= 0) return false;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? Out : Err).append(buf, static_cast<size_t>(n));
      } else {
        (i == 0 ? OutOpen : ErrOpen) = false;
      }
    }
    return true;
  }

  int OutFd = -1;
  int ErrFd = -1;
  bool OutOpen = true;
  bool ErrOpen = true;
};

TEST(QvctlProgram, exitStatusesReachTheShell) {
  TChild help({"--help"});
  EXPECT_EQ(help.Finish(), 0);
  EXPECT_NE(help.Out.find("Usage: qvctl"), std::string::npos);

  TChild usage({"monitor", "--count", "zero"});
  EXPECT_EQ(usage.Finish(), 2);
  EXPECT_NE(usage.Err.find("--count wants a whole number"), std::string::npos) << usage.Err;

  qvcal::test::TPty silent;
  TChild none({"--port", silent.SlavePath(), "--timeout-s", "0.3", "detect"});
  EXPECT_EQ(none.Finish(), 3);
  EXPECT_NE(none.Err.find("no transmitter found"), std::string::npos) << none.Err;
}

TEST(QvctlProgram, interruptEndsMonitorCleanly) {
  for (const int sig : {SIGINT, SIGTERM}) {
    sim::TSimConfig config;
    config.Load = 5.0;
    sim::TSimulator sim(config);
    ASSERT_TRUE(sim.Start());
    TChild monitor({"--port", sim.PortPath(), "monitor"});
    ASSERT_TRUE(monitor.ReadOutUntil([](const std::string& Out) {
      return Out.find('\n') != std::string::npos;
    })) << monitor.Err;
    kill(monitor.Pid, sig);
    EXPECT_EQ(monitor.Finish(), 0) << monitor.Err;
    EXPECT_TRUE(monitor.Err.empty()) << monitor.Err;
    // Whole lines only: the output ends with a line end.
    EXPECT_EQ(monitor.Out.back(), '\n');
  }
}

TEST(QvctlProgram, interruptDuringTheSearchIsStatusThreeForEveryCommand) {
  for (const std::string command : {"monitor", "detect"}) {
    SCOPED_TRACE(command);
    qvcal::test::TPty silent;  // probed, never answering
    TChild child({"--port", silent.SlavePath(), "--timeout-s", "60", command});
    // The first probe on the port: the search is under way, and Ctrl-C is being watched.
    const auto until = TClock::now() + kDeadline;
    while (silent.ReadFor(std::chrono::milliseconds(100)).empty()) {
      ASSERT_LT(TClock::now(), until) << "no probe on the port";
    }
    kill(child.Pid, SIGINT);
    EXPECT_EQ(child.Finish(), 3) << child.Err;
    EXPECT_NE(child.Err.find("interrupted before a transmitter was found"), std::string::npos)
        << child.Err;
    EXPECT_TRUE(child.Out.empty()) << child.Out;
  }
}

TEST(QvctlProgram, interruptDuringACalibrationLeavesTheTransmittersTableAsItWas) {
  sim::TSimulator sim{sim::TSimConfig{}};
  ASSERT_TRUE(sim.Start());
  const auto image = sim::MakeTable1Image(std::vector<uint16_t>(4095, 1234));
  sim.SetTable1(image, true);
  TTempDir dir;
  TSimLoadServer machine(sim, dir.Root());
  const std::string rows = dir.Write("rows.csv", "0,4\n5,12\n10,20\n");
  // The force machine's command itself presses Ctrl-C when it is asked for 5 tf (its parent
  // is qvctl), and completes the load as a bench would.
  TChild child({"--port", sim.PortPath(), "calibrate", "--serial", "SN-T1", rows, "--interval-ms",
                "20", "--on-load",
                machine.Command("if [ {load} = 5 ]; then kill -INT $PPID; fi; ")});
  EXPECT_EQ(child.Finish(), 3) << child.Err;
  EXPECT_NE(child.Err.find("interrupted; nothing was written, the transmitter's table is as it "
                           "was"),
            std::string::npos)
      << child.Err;
  EXPECT_EQ(sim.RequestCount(8), 0u);
  EXPECT_EQ(sim.Table1Image(), image);
  EXPECT_TRUE(sim.Table1Active());
}

TEST(QvctlProgram, progressBarOnlyOnATerminal) {
  sim::TSimConfig config;
  config.Family = 2;
  sim::TSimulator sim(config);
  ASSERT_TRUE(sim.Start());
  TTempDir dir;
  const std::string rows = dir.Write("rows.csv", "0,4,1000\n10,20,20000\n");

  TChild piped({"--port", sim.PortPath(), "write", rows});
  EXPECT_EQ(piped.Finish(), 0) << piped.Err;
  EXPECT_TRUE(piped.Err.empty()) << piped.Err;

  qvcal::test::TPty terminal;
  const int tty = open(terminal.SlavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0);
  TChild shown({"--port", sim.PortPath(), "write", rows}, tty);
  close(tty);
  EXPECT_EQ(shown.Finish(), 0) << shown.Err;
  const std::string bar = [&] {
    std::string text;
    for (;;) {
      const Bytes chunk = terminal.ReadFor(std::chrono::milliseconds(200));
      if (chunk.empty()) return text;
      text.append(chunk.begin(), chunk.end());
    }
  }();
  EXPECT_NE(bar.find("Запись таблицы ["), std::string::npos) << bar;
  EXPECT_NE(bar.find("] 15/15"), std::string::npos) << bar;
}

}  // namespace
}  // namespace qvcal::cli::test
