#include "sim/pty_pair.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace qvcal::sim {

bool TPtyPair::Open() {
  Close();
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return false;
  char name[128];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    ::close(master);
    return false;
  }
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    ::close(master);
    return false;
  }
  // Raw mode: with the default line discipline a 0x0D in a frame comes back as echoed bytes.
  termios tio{};
  if (tcgetattr(slave, &tio) == 0) {
    cfmakeraw(&tio);
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    tio.c_cflag |= CLOCAL | CREAD;
    tcsetattr(slave, TCSANOW, &tio);
  }
  const int flags = fcntl(master, F_GETFL);
  fcntl(master, F_SETFL, flags | O_NONBLOCK);
  Master = master;
  Slave = slave;
  Path = name;
  return true;
}

int TPtyPair::QueuedForTool() const {
  int n = 0;
  if (Slave < 0 || ioctl(Slave, FIONREAD, &n) != 0) return 0;
  return n;
}

void TPtyPair::Close() {
  if (Master >= 0) ::close(Master);
  if (Slave >= 0) ::close(Slave);
  Master = -1;
  Slave = -1;
}

}  // namespace qvcal::sim
