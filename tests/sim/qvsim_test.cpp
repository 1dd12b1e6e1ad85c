// The qvsim program as a script drives it: the port on its first line, commands on standard
// input, the registration link cleaned up on quit and on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "sim_client.h"

// Passed to posix_spawn so the child inherits this process's environment, QVCAL_PORT_DIR included.
extern char** environ;

namespace qvcal::sim {
namespace {

using std::chrono::milliseconds;
using test::TSimClient;

class QvsimProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qvsim-prog-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Folder = pattern;
    // The child inherits this, so it registers its link in the test's own folder.
    setenv("QVCAL_PORT_DIR", Folder.c_str(), 1);
  }
  void TearDown() override {
    // WaitExit sets Pid to -1 once it has reaped the child, so only a program still running is
    // killed here.
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    if (ToChild >= 0) close(ToChild);
    if (FromChild >= 0) close(FromChild);
    std::filesystem::remove_all(Folder);
  }

  // The in pipe becomes the child's standard input when Stdin is set, else the child reads
  // /dev/null and meets end of input at once; the out pipe carries its standard output.
  void Spawn(std::vector<std::string> Args, bool Stdin) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (Stdin) {
      posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    } else {
      posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // With the parent's ends closed in the child, closing ToChild is seen there as end of input.
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    Args.insert(Args.begin(), QVSIM_PATH);
    std::vector<char*> argv;
    for (auto& a : Args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&Pid, QVSIM_PATH, &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    // Closing the child's ends here lets FromChild reach end of file once the child exits.
    close(in[0]);
    close(out[1]);
    ToChild = in[1];
    FromChild = out[0];
  }

  // The next line the program prints, empty after the deadline.
  std::string Line(milliseconds Timeout = milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    for (;;) {
      // A buffered line is handed out before any read, since one read can bring several lines.
      if (const size_t eol = Out.find('\n'); eol != std::string::npos) {
        std::string line = Out.substr(0, eol);
        Out.erase(0, eol + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{FromChild, POLLIN, 0};
      // A passed deadline, a poll timeout, end of file or a read error all give an empty string.
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
      char buf[512];
      const ssize_t n = read(FromChild, buf, sizeof buf);
      if (n <= 0) return {};
      Out.append(buf, static_cast<size_t>(n));
    }
  }

  std::string Command(const std::string& Text) {
    const std::string line = Text + "\n";
    EXPECT_EQ(write(ToChild, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    // Each command must answer with one line, or later answers come out of step.
    return Line();
  }

  // Exit status, or -1 when the program does not end in time. Its output closes when it ends.
  int WaitExit() {
    const auto deadline = std::chrono::steady_clock::now() + milliseconds(5000);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{FromChild, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return -1;
      char buf[512];
      // Output is drained and dropped until end of file, which comes as the child ends, and only
      // then is the child reaped.
      if (read(FromChild, buf, sizeof buf) <= 0) break;
    }
    int status = 0;
    waitpid(Pid, &status, 0);
    Pid = -1;
    // A death by signal reports 128 plus the signal number, as shells do.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string Folder;
  pid_t Pid = -1;
  int ToChild = -1;
  int FromChild = -1;
  std::string Out;
};

TEST_F(QvsimProgram, ScriptDrivesTheTransmitter) {
  Spawn({"--family", "1", "--register", "SIM1"}, true);
  const std::string port = Line();
  // The first line names the port and the second the registered link.
  ASSERT_EQ(port.rfind("port /dev/", 0), 0u) << port;
  ASSERT_EQ(Line(), "link " + Folder + "/SIM1");

  TSimClient client(Folder + "/SIM1");
  ASSERT_TRUE(client.IsOpen());
  EXPECT_EQ(Command("load 5"), "ok load 5 input 2200");
  auto r = client.Short(1);
  ASSERT_TRUE(r);
  EXPECT_EQ(getU16le(&(*r)[2]), 2200);
  // The trailing 1 limits the fault to command 1, so command 0 is still answered.
  EXPECT_EQ(Command("fault noanswer on 1"), "ok fault noanswer on");
  EXPECT_FALSE(client.Short(1, {}, milliseconds(150)));
  EXPECT_TRUE(client.Short(0));
  EXPECT_EQ(Command("faults off"), "ok faults off");
  EXPECT_TRUE(client.Short(1));
  EXPECT_EQ(Command("frobnicate").rfind("error:", 0), 0u);

  EXPECT_EQ(Command("quit"), "ok bye");
  EXPECT_EQ(WaitExit(), 0);
  EXPECT_TRUE(client.WaitHangUp());
  // symlink_status looks at the link itself, so even a dangling link would count as present.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Folder + "/SIM1")));
}

TEST_F(QvsimProgram, BackgroundRunEndsCleanlyOnSigterm) {
  Spawn({"--family", "2", "--register", "SIM2"}, false);  // standard input is /dev/null
  ASSERT_EQ(Line().rfind("port /dev/", 0), 0u);
  ASSERT_EQ(Line(), "link " + Folder + "/SIM2");
  {
    TSimClient client(Folder + "/SIM2");
    // The second family takes addressed packets; leaving the block closes the client before the
    // signal is sent.
    EXPECT_TRUE(client.Addressed(8));  // still serving after the end of its input
  }
  kill(Pid, SIGTERM);
  // SIGTERM ends the program with status 0 and removes its link.
  EXPECT_EQ(WaitExit(), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Folder + "/SIM2")));
}

TEST_F(QvsimProgram, BadOptionsAreRefused) {
  Spawn({"--family", "3"}, false);
  // Family 3 is refused with exit status 2.
  EXPECT_EQ(WaitExit(), 2);
}

}  // namespace
}  // namespace qvcal::sim
