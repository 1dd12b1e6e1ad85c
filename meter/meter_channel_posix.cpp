// The meter's serial line and TCP socket on POSIX: a raw 8N1 line at the meter's baud rate
// (advisory lock as for the transmitter's port, so two programs do not share one meter), and a
// TCP connection with a bounded connect.
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "meter/meter_channel.h"

namespace qvcal::meter {

namespace {

// Owns a non-blocking file descriptor and closes it on destruction; copying is deleted so that one
// descriptor is never closed twice.
class TFdChannel : public TMeterChannel {
 public:
  explicit TFdChannel(int Descriptor) : Fd(Descriptor) {}
  ~TFdChannel() override { close(Fd); }
  TFdChannel(const TFdChannel&) = delete;
  TFdChannel& operator=(const TFdChannel&) = delete;

 protected:
  // Waits up to Timeout with poll, then reads once. An interrupted wait or an EAGAIN read counts
  // as no bytes in time, and end of stream or any other error counts as a channel that is gone.
  int ReadSome(char* Buffer, size_t Size, std::chrono::milliseconds Timeout) override {
    pollfd p{Fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(Timeout.count()));
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if (ready == 0) return 0;
    const ssize_t n = read(Fd, Buffer, Size);
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
    return -1;  // end of stream, or a line that hung up (EIO)
  }

  // Loops over partial writes. When the descriptor is full, it waits up to one second for room and
  // fails if none comes.
  bool WriteAll(const char* Data, size_t Size) override {
    while (Size > 0) {
      const ssize_t n = SendBytes(Data, Size);
      if (n > 0) {
        Data += n;
        Size -= static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        pollfd p{Fd, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0) return false;
        continue;
      }
      return false;
    }
    return true;
  }

  // The single write step, which the socket channel overrides.
  virtual ssize_t SendBytes(const char* Data, size_t Size) { return write(Fd, Data, Size); }

  int Fd;
};

class TSocketChannel : public TFdChannel {
 public:
  using TFdChannel::TFdChannel;

 protected:
  // A peer that went away must end in an error, not in SIGPIPE.
  ssize_t SendBytes(const char* Data, size_t Size) override {
    return send(Fd, Data, Size, MSG_NOSIGNAL);
  }
};

// Only these rates map to a termios speed; any other yields B0, which OpenSerialChannel turns into
// an error.
speed_t BaudConstant(int Baud) {
  switch (Baud) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return B0;
  }
}

std::string ErrnoText() {
  return std::strerror(errno);
}

}  // namespace

std::unique_ptr<TMeterChannel> OpenSerialChannel(const std::string& Port, int Baud,
                                                 std::string& Error) {
  const speed_t speed = BaudConstant(Baud);
  if (speed == B0) {
    Error = "unsupported baud rate " + std::to_string(Baud);
    return nullptr;
  }
  // O_NONBLOCK keeps open from waiting on the modem lines and lets ReadSome and WriteAll rely on
  // poll.
  const int fd = open(Port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Error = "cannot open " + Port + ": " + ErrnoText();
    return nullptr;
  }
  // A non-blocking exclusive flock makes a second program fail at once rather than wait; the lock
  // goes when the descriptor is closed.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    Error = Port + " is in use by another program";
    close(fd);
    return nullptr;
  }
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) {
    Error = Port + " is not a serial port: " + ErrnoText();
    close(fd);
    return nullptr;
  }
  // Raw mode with 8 data bits, no parity, one stop bit and no hardware flow control; CLOCAL
  // ignores the modem lines and CREAD enables the receiver.
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  if (tcsetattr(fd, TCSANOW, &tio) != 0) {
    Error = "cannot set up " + Port + ": " + ErrnoText();
    close(fd);
    return nullptr;
  }
  tcflush(fd, TCIOFLUSH);  // what waited in the line since the last use is no answer of ours
  return std::make_unique<TFdChannel>(fd);
}

std::unique_ptr<TMeterChannel> OpenTcpChannel(const std::string& Host, int Port,
                                              std::chrono::milliseconds Timeout,
                                              std::string& Error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(Port);
  const int rc = getaddrinfo(Host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    Error = "cannot find " + Host + ": " + gai_strerror(rc);
    return nullptr;
  }
  // This message stands when the address list yields no socket at all; each address that fails to
  // connect replaces it with its reason, so the last one's error is reported.
  Error = "cannot connect to " + Host + ":" + service;
  for (addrinfo* a = found; a; a = a->ai_next) {
    const int fd =
        socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    bool connected = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    // A non-blocking connect normally returns EINPROGRESS: poll waits for writability within
    // Timeout, then SO_ERROR tells whether it succeeded. errno is set so the message below carries
    // the reason, ETIMEDOUT when poll ran out.
    if (!connected && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int soError = 0;
      socklen_t len = sizeof soError;
      connected = poll(&p, 1, static_cast<int>(Timeout.count())) == 1 &&
                  getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0;
      if (!connected && soError != 0) errno = soError;
      if (!connected && soError == 0) errno = ETIMEDOUT;
    }
    if (connected) {
      freeaddrinfo(found);
      const int one = 1;
      // Nagle's algorithm is turned off so that each short query line goes out at once.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      Error.clear();
      return std::make_unique<TSocketChannel>(fd);
    }
    Error = "cannot connect to " + Host + ":" + service + ": " + ErrnoText();
    close(fd);
  }
  freeaddrinfo(found);
  return nullptr;
}

}  // namespace qvcal::meter
