// The one process runner (base/shell_command.h) through the platform's real shell: exit
// statuses and captured output, a deadline, and a stop that ends what the command started
// too, not only the shell: the test program itself, started by the command, stands in for
// a force machine's driver that would outlive cmd.exe or /bin/sh.
#include "base/shell_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qvcal {
namespace {

namespace fs = std::filesystem;
using TClock = TShellCommand::TClock;

fs::path Self() {
#ifdef _WIN32
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path);
#else
  return fs::read_symlink("/proc/self/exe");
#endif
}

// The command that starts this program as a lingering child writing its process id to File;
// the shell still has to run something after it, so that it cannot hand its place over.
std::string LingerCommand(const fs::path& File) {
  return "\"" + Self().string() + "\" --linger \"" + File.string() + "\" && echo never";
}

// The process id the lingering child wrote, once it is there (0 after the deadline).
long WaitForPid(const fs::path& File) {
  const auto deadline = TClock::now() + std::chrono::seconds(30);
  while (TClock::now() < deadline) {
    std::ifstream in(File);
    long pid = 0;
    if (in >> pid && pid > 0) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polled, with a deadline
  }
  return 0;
}

// True once the process has ended (within a deadline).
bool Gone(long Pid) {
  const auto deadline = TClock::now() + std::chrono::seconds(30);
#ifdef _WIN32
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(Pid));
  if (!process) return true;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
  const bool ended =
      WaitForSingleObject(process, static_cast<DWORD>(left.count())) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
#else
  while (TClock::now() < deadline) {
    if (kill(static_cast<pid_t>(Pid), 0) != 0 && errno == ESRCH) return true;
    // Ended but not yet reaped by whoever adopted it.
    std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string pid, name, state;
    if (stat >> pid >> name >> state && state == "Z") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // polled, with a deadline
  }
  return false;
#endif
}

class ShellCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() /
          ("qvcal-shell-" + std::to_string(std::hash<std::string>{}(
                                ::testing::UnitTest::GetInstance()->current_test_info()->name())));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override { fs::remove_all(Dir); }
  fs::path Dir;
};

TEST_F(ShellCommandTest, StatusAndCapturedOutput) {
  struct TCase {
    const char* Command;
    int Status;
    const char* Output;  // the start of what it prints
  } const cases[] = {
      {"echo 12.5", 0, "12.5"},
      {"exit 3", 3, ""},
      {"echo 7 && exit 1", 1, "7"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Command);
    TShellCommand shell(c.Command, TShellCommand::TOptions{true, true});
    ASSERT_TRUE(shell.Started()) << shell.StartError();
    std::string output;
    EXPECT_TRUE(shell.ReadOutput(output, 4096, TClock::now() + std::chrono::seconds(60)));
    EXPECT_EQ(shell.Wait(), c.Status);
    EXPECT_EQ(output.rfind(c.Output, 0), 0u) << output;
  }
}

TEST_F(ShellCommandTest, OutputIsCutAtTheLimit) {
  TShellCommand shell("echo 0123456789", TShellCommand::TOptions{true, true});
  std::string output;
  EXPECT_TRUE(shell.ReadOutput(output, 4, TClock::now() + std::chrono::seconds(60)));
  EXPECT_EQ(output, "0123");
  EXPECT_EQ(shell.Wait(), 0);
}

TEST_F(ShellCommandTest, StopEndsWhatTheCommandStarted) {
  // As the window's verification runs the force machine's command (a group of its own).
  const fs::path file = Dir / "child.pid";
  TShellCommand shell(LingerCommand(file), true);
  ASSERT_TRUE(shell.Started()) << shell.StartError();
  const long child = WaitForPid(file);
  ASSERT_GT(child, 0);
  shell.Stop();
  EXPECT_NE(shell.Wait(), 0);
  EXPECT_TRUE(Gone(child)) << "the child " << child << " outlived the stop";
}

TEST_F(ShellCommandTest, ADeadlinePassedEndsTheCommandAndItsChild) {
  // As the meter's command past its time.
  const fs::path file = Dir / "child.pid";
  TShellCommand shell(LingerCommand(file), TShellCommand::TOptions{true, true});
  ASSERT_TRUE(shell.Started()) << shell.StartError();
  const long child = WaitForPid(file);
  ASSERT_GT(child, 0);
  std::string output;
  EXPECT_FALSE(shell.ReadOutput(output, 4096, TClock::now() + std::chrono::milliseconds(100)));
  shell.Kill();
  shell.Wait();
  EXPECT_TRUE(Gone(child)) << "the child " << child << " outlived the kill";
  EXPECT_EQ(output, "");
}

TEST_F(ShellCommandTest, ACommandGoneWithItsObjectTakesItsChildAlong) {
  const fs::path file = Dir / "child.pid";
  long child = 0;
  {
    TShellCommand shell(LingerCommand(file), true);
    child = WaitForPid(file);
  }
  ASSERT_GT(child, 0);
  EXPECT_TRUE(Gone(child));
}

}  // namespace
}  // namespace qvcal

// "--linger FILE": the child of the tests above. It writes its process id to FILE and waits a
// minute, far longer than any test, unless it is ended first.
int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--linger") {
#ifdef _WIN32
    const long pid = static_cast<long>(GetCurrentProcessId());
#else
    const long pid = static_cast<long>(getpid());
#endif
    const std::filesystem::path file(argv[2]);
    {
      std::ofstream out(file.string() + ".tmp");
      out << pid << "\n";
    }
    std::filesystem::rename(file.string() + ".tmp", file);
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
