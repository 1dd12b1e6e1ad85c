#include "sim/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace qvcal::sim {

namespace {

// How long a filled line must stay without room to count as full.
constexpr int kSettleMs = 20;

}  // namespace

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

int TPtyPair::FillTowardsTransmitter() {
  if (Slave < 0) return 0;
  // The simulator's own slave descriptor writes into the same queue the tool's bytes go to;
  // non-blocking only while filling (the flag is this descriptor's, not the tool's).
  const int flags = fcntl(Slave, F_GETFL);
  fcntl(Slave, F_SETFL, flags | O_NONBLOCK);
  // Bytes outside any frame: the transmitter's reader skips them once it reads again.
  const std::string filler(4096, '\x55');
  int total = 0;
  for (;;) {
    ssize_t n;
    while ((n = ::write(Slave, filler.data(), filler.size())) > 0) total += static_cast<int>(n);
    // The kernel moves queued bytes on to the reading side's own buffer a moment later, which
    // makes room again: fill until the line stays full.
    pollfd room{Slave, POLLOUT, 0};
    if (::poll(&room, 1, kSettleMs) <= 0 || !(room.revents & POLLOUT)) break;
  }
  fcntl(Slave, F_SETFL, flags);
  return total;
}

void TPtyPair::DiscardTowardsTransmitter() {
  if (Master >= 0) tcflush(Master, TCIFLUSH);
}

void TPtyPair::Close() {
  if (Master >= 0) ::close(Master);
  if (Slave >= 0) ::close(Slave);
  Master = -1;
  Slave = -1;
}

}  // namespace qvcal::sim
