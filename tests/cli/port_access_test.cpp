// qvctl --port on a port the user cannot open: plain words on standard error naming the port and
// the remedy, at once, instead of a search that times out. The program runs as a real process;
// under root (which may open anything) it runs as the unprivileged user 65534 through setpriv.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/pty.h"

namespace {

namespace fs = std::filesystem;

constexpr int kNobody = 65534;

struct TRun {
  int Status = -1;
  std::string Err;
};

class PortAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() == 0 && !fs::exists("/usr/bin/setpriv")) {
      GTEST_SKIP() << "running as root without setpriv: cannot run qvctl as a user without access";
    }
    char tmpl[] = "/tmp/qvctl-access-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    Dir = tmpl;
    // The unprivileged user must reach the folder and run the program from it.
    fs::permissions(Dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    Program = Dir / "qvctl";
    fs::copy_file(QVCTL_PATH, Program);
    fs::permissions(Program, fs::perms::owner_all | fs::perms::others_read |
                                 fs::perms::others_exec | fs::perms::group_read |
                                 fs::perms::group_exec);
  }
  void TearDown() override {
    std::error_code ec;
    if (!Dir.empty()) fs::remove_all(Dir, ec);
  }

  TRun Run(const std::string& Port) {
    const fs::path err = Dir / "stderr.txt";
    std::string cmd;
    if (::geteuid() == 0) {
      cmd = "setpriv --reuid=" + std::to_string(kNobody) + " --regid=" + std::to_string(kNobody) +
            " --clear-groups ";
    }
    cmd += "'" + Program.string() + "' --port '" + Port +
           "' --timeout-s 5 detect </dev/null >/dev/null 2>'" + err.string() + "'";
    TRun r;
    const int rc = std::system(cmd.c_str());
    r.Status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    r.Err = text.str();
    return r;
  }

  fs::path Dir;
  fs::path Program;
};

TEST_F(PortAccess, portWithoutAccessRightsNamesThePortAndTheDialoutRemedy) {
  const fs::path port = Dir / "ttyNOACCESS";
  std::ofstream(port).put('x');
  fs::permissions(port, fs::perms::owner_read | fs::perms::owner_write);  // 0600, not ours
  if (::geteuid() != 0) fs::permissions(port, fs::perms::none);
  const TRun r = Run(port.string());
  EXPECT_EQ(r.Status, 3) << r.Err;
  EXPECT_NE(r.Err.find("no access to " + port.string()), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("sudo usermod -aG dialout $USER"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("log out and in again"), std::string::npos) << r.Err;
}

TEST_F(PortAccess, portHeldExclusivelyByAnotherProgramSaysItIsInUse) {
  qvcal::test::TPty pty;
  // The user may open the port, but another program holds it exclusively.
  ASSERT_EQ(::chown(pty.SlavePath().c_str(), ::geteuid() == 0 ? kNobody : ::geteuid(), -1), 0);
  ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0600), 0);
  const int holder = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
  const TRun r = Run(pty.SlavePath());
  ::close(holder);
  // The whole path: "/dev/pts/5", never just "5".
  EXPECT_EQ(r.Status, 3) << r.Err;
  EXPECT_NE(r.Err.find(pty.SlavePath() + " is in use by another program"), std::string::npos)
      << r.Err;
}

// The other program takes the port a moment after qvctl started: before or after qvctl's first
// look at it, the answer is the same, and it comes long before the search's time-out.
TEST_F(PortAccess, portTakenByAnotherProgramJustAfterTheStartSaysItIsInUse) {
  qvcal::test::TPty pty;
  ASSERT_EQ(::chown(pty.SlavePath().c_str(), ::geteuid() == 0 ? kNobody : ::geteuid(), -1), 0);
  ASSERT_EQ(::chmod(pty.SlavePath().c_str(), 0600), 0);
  for (int delayMs : {0, 5, 30}) {
    TRun r;
    std::thread run([&] { r = Run(pty.SlavePath()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));  // the race itself
    // As our own programs hold a port: the advisory lock and the exclusive mode.
    const int holder = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
    run.join();
    ::close(holder);
    EXPECT_EQ(r.Status, 3) << delayMs << " ms: " << r.Err;
    EXPECT_NE(r.Err.find(pty.SlavePath() + " is in use by another program"), std::string::npos)
        << delayMs << " ms: " << r.Err;
  }
}

// Things that open (or exist) but are no serial port: said at once, instead of a search that
// waits its whole time-out and then finds no transmitter.
TEST_F(PortAccess, aPortThatIsNoSerialPortIsSaidToBeNone) {
  const fs::path file = Dir / "plain.txt";
  std::ofstream(file) << "x";
  const fs::path folder = Dir / "folder";
  fs::create_directory(folder);
  const fs::path fifo = Dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  fs::permissions(Dir, fs::perms::all);  // the unprivileged user reads and opens all of them
  for (const fs::path& p : {file, folder, fifo}) {
    fs::permissions(p, fs::perms::all);
  }
  for (const std::string& port : {file.string(), folder.string(), fifo.string(),
                                  std::string("/dev/null"), std::string("/dev/zero")}) {
    const TRun r = Run(port);
    EXPECT_EQ(r.Status, 3) << port << ": " << r.Err;
    EXPECT_NE(r.Err.find("not a serial port: " + port), std::string::npos) << port << ": " << r.Err;
    EXPECT_EQ(r.Err.find("no transmitter found"), std::string::npos) << port << ": " << r.Err;
  }
}

}  // namespace
