/*
 * Drives the test side of a simulator's serial line. The constructor opens the path nonblocking in
 * raw mode. The send methods build a short or addressed packet, frame it with EncodeFrame and push
 * it through Write. Receive reads into Pending until a whole frame between kFrameStart and
 * kFrameEnd can be unstuffed, and Short and Addressed pair one send with one Receive. Pending
 * carries bytes read past one frame into the next Receive, ReadRaw hands them out first, and every
 * wait is a poll bounded by a deadline.
 */
#include "sim_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

namespace qvcal::sim::test {

namespace {

using TClock = std::chrono::steady_clock;

// Clamped at 0, since poll takes a negative timeout as waiting forever.
int MsLeft(TClock::time_point Deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(Deadline - TClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

TSimClient::TSimClient(const std::string& Path) {
  // Nonblocking, so every wait happens in poll; O_NOCTTY keeps the line from becoming the
  // controlling terminal, and a failed open leaves Fd negative so IsOpen is false.
  Fd = open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) return;
  termios tio{};
  if (tcgetattr(Fd, &tio) == 0) {
    // Raw mode passes frame bytes untranslated and unbuffered; the flush drops anything queued
    // before.
    cfmakeraw(&tio);
    tcsetattr(Fd, TCSANOW, &tio);
  }
  tcflush(Fd, TCIOFLUSH);
}

TSimClient::~TSimClient() {
  if (Fd >= 0) close(Fd);
}

bool TSimClient::Write(const Bytes& Raw) {
  size_t done = 0;
  const auto deadline = TClock::now() + milliseconds(3000);
  while (done < Raw.size()) {
    // Partial writes resume; EAGAIN or EINTR waits for POLLOUT, and the whole write gives up after
    // 3 s, as when the line takes no more bytes.
    const ssize_t n = write(Fd, Raw.data() + done, Raw.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{Fd, POLLOUT, 0};
    if (poll(&p, 1, MsLeft(deadline)) <= 0) return false;
  }
  return true;
}

bool TSimClient::CanWrite(milliseconds Timeout) {
  pollfd p{Fd, POLLOUT, 0};
  return poll(&p, 1, static_cast<int>(Timeout.count())) > 0 && (p.revents & POLLOUT);
}

bool TSimClient::SendShort(uint8_t Cmd, const Bytes& Data) {
  // Data plus three bytes for lead byte, command and sum; len gives the builder that size.
  Bytes packet(Data.size() + 3);
  int len = static_cast<int>(packet.size());
  if (!BuildShortPacket(Cmd, Data.data(), static_cast<int>(Data.size()), packet.data(), len)) {
    return false;
  }
  return Write(EncodeFrame(packet));
}

bool TSimClient::SendAddressed(uint8_t Cmd, const Bytes& Data) {
  Bytes packet(Data.size() + 7);
  int len = static_cast<int>(packet.size());
  if (!BuildAddressedPacket(Cmd, Data.data(), static_cast<int>(Data.size()), packet.data(), len)) {
    return false;
  }
  return Write(EncodeFrame(packet));
}

std::optional<Bytes> TSimClient::Receive(milliseconds Timeout) {
  const auto deadline = TClock::now() + Timeout;
  for (;;) {
    // A frame is C0 ... C1; anything before its start byte is dropped like the link does.
    auto start = std::find(Pending.begin(), Pending.end(), kFrameStart);
    Pending.erase(Pending.begin(), start);
    for (auto it = Pending.begin(); it != Pending.end(); ++it) {
      if (it != Pending.begin() && *it == kFrameStart) {
        Pending.erase(Pending.begin(), it);  // a broken frame: start over at the new one
        it = Pending.begin();
        continue;
      }
      if (*it == kFrameEnd) {
        Bytes stuffed(Pending.begin() + 1, it);
        Pending.erase(Pending.begin(), it + 1);
        Bytes packet(kLinkBufferSize);
        int len = kLinkBufferCapacity;
        if (!UnstuffBytes(stuffed.data(), static_cast<int>(stuffed.size()), packet.data(), len)) {
          // A frame that fails to unstuff is already gone from Pending, so reading goes on for the
          // next one.
          break;
        }
        packet.resize(static_cast<size_t>(len));
        return packet;
      }
    }
    pollfd p{Fd, POLLIN, 0};
    const int left = MsLeft(deadline);
    if (left == 0 || poll(&p, 1, left) <= 0) return std::nullopt;
    // Readiness without POLLIN means a hang-up or error, so no reply can come.
    if (!(p.revents & POLLIN)) return std::nullopt;  // hung up
    uint8_t buf[4096];
    const ssize_t n = read(Fd, buf, sizeof buf);
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      return std::nullopt;
    }
    Pending.insert(Pending.end(), buf, buf + n);
  }
}

std::optional<Bytes> TSimClient::Short(uint8_t Cmd, const Bytes& Data, milliseconds Timeout) {
  if (!SendShort(Cmd, Data)) return std::nullopt;
  return Receive(Timeout);
}

std::optional<Bytes> TSimClient::Addressed(uint8_t Cmd, const Bytes& Data, milliseconds Timeout) {
  if (!SendAddressed(Cmd, Data)) return std::nullopt;
  return Receive(Timeout);
}

Bytes TSimClient::ReadRaw(milliseconds Window) {
  Bytes out = Pending;
  Pending.clear();
  const auto deadline = TClock::now() + Window;
  for (;;) {
    pollfd p{Fd, POLLIN, 0};
    const int left = MsLeft(deadline);
    if (left == 0 || poll(&p, 1, left) <= 0 || !(p.revents & POLLIN)) return out;
    uint8_t buf[4096];
    const ssize_t n = read(Fd, buf, sizeof buf);
    if (n > 0) out.insert(out.end(), buf, buf + n);
    if (n == 0) return out;
  }
}

bool TSimClient::WaitHangUp(milliseconds Timeout) {
  const auto deadline = TClock::now() + Timeout;
  for (;;) {
    pollfd p{Fd, POLLIN, 0};
    const int left = MsLeft(deadline);
    if (poll(&p, 1, left) <= 0) return false;
    if (p.revents & (POLLHUP | POLLERR)) return true;
    uint8_t buf[256];
    // A read failing with EIO also counts as a hang-up, and reading drains data that would keep
    // poll returning at once.
    if (read(Fd, buf, sizeof buf) < 0 && errno == EIO) return true;
    // Past the deadline poll returned only for waiting data, so the loop ends.
    if (left == 0) return false;
  }
}

}  // namespace qvcal::sim::test
