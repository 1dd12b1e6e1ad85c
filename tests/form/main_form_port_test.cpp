// The fixed port that the user cannot open: the window says why once, when "Связь" goes down,
// in words naming the port and the remedy, and the search goes on as ever. Root may open any
// port, so under root each case runs in a child process that has become the unprivileged user
// 65534.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "form/main_form.h"
#include "tests/form/form_fixture.h"
#include "tests/support/pty.h"

namespace qvcal {
namespace {

namespace fs = std::filesystem;

constexpr int kNobody = 65534;

// The message boxes shown after pressing "Связь" with Port fixed; "?" when the check itself
// could not run.
std::string BoxesForFixedPort(const std::string& Port) {
  test::TFormFixture f;
  f.Form->SetPortBoxClick(true);
  f.Form->SetPortEdtChange(Port);
  f.Form->ConBtnClick(true);
  const bool searching = f.Form->ConBtnDown();
  f.Form->ConBtnClick(false);
  std::string boxes = searching ? "" : "not searching;";
  for (const std::string& b : f.View.ErrorBoxes) boxes += b + ";";
  return boxes;
}

// Runs Check as the unprivileged user when this process is root; Check's text comes back
// through a pipe.
std::string AsUserWithoutPrivileges(const std::function<std::string()>& Check) {
  if (::geteuid() != 0) return Check();
  int fds[2];
  if (::pipe(fds) != 0) return "?";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) _exit(2);
    const std::string text = Check();
    const ssize_t w = ::write(fds[1], text.data(), text.size());
    _exit(w == static_cast<ssize_t>(text.size()) ? 0 : 3);
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "? child status " + std::to_string(status);
  return text;
}

TEST(FixedPortProblem, portWithoutAccessRightsIsExplainedOnce) {
  char tmpl[] = "/tmp/qvcal-port-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  fs::permissions(dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const fs::path port = dir / "ttyNOACCESS";
  std::ofstream(port).put('x');
  fs::permissions(
      port, ::geteuid() == 0 ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::none);
  const std::string boxes = AsUserWithoutPrivileges([&] { return BoxesForFixedPort(port); });
  fs::remove_all(dir);
  EXPECT_EQ(boxes, "Нет доступа к порту " + port.string() +
                       ".\nДобавьте пользователя в группу dialout командой\n"
                       "sudo usermod -aG dialout $USER\nи войдите в систему заново.;");
}

TEST(FixedPortProblem, portHeldByAnotherProgramIsExplained) {
  test::TPty pty;
  ASSERT_EQ(::chown(pty.SlavePath().c_str(), ::geteuid() == 0 ? kNobody : ::geteuid(), -1), 0);
  const int holder = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
  const std::string boxes =
      AsUserWithoutPrivileges([&] { return BoxesForFixedPort(pty.SlavePath()); });
  ::close(holder);
  const std::string name = fs::path(pty.SlavePath()).filename().string();
  EXPECT_EQ(boxes,
            "Порт " + name + " занят другой программой.\nЗакройте её и нажмите «Связь» снова.;");
}

TEST(FixedPortProblem, aPortThatOpensOrIsMissingGetsNoWords) {
  test::TPty pty;
  EXPECT_EQ(BoxesForFixedPort(pty.SlavePath()), "");
  EXPECT_EQ(BoxesForFixedPort("/dev/ttyQVNONE9"), "");
}

}  // namespace
}  // namespace qvcal
