// qvctl --port on a port the user cannot open: plain words on standard error naming the port and
// the remedy, at once, instead of a search that times out. The program runs as a real process;
// under root (which may open anything) it runs as the unprivileged user 65534 through setpriv.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
  const std::string name = fs::path(pty.SlavePath()).filename().string();
  EXPECT_EQ(r.Status, 3) << r.Err;
  EXPECT_NE(r.Err.find(name + " is in use by another program"), std::string::npos) << r.Err;
}

}  // namespace
