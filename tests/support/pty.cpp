/*
 * Provides a pseudo-terminal pair on which a test plays the device against the code under test,
 * plus a frame decoder and a thread that answers requests. TPty opens the master non-blocking and
 * keeps its own raw-mode slave descriptor, so the master does not see a hang-up when the tool
 * closes its side. Write and Read loop over the non-blocking calls and use poll to wait out EAGAIN
 * until a deadline. TFrameStream collects the bytes between kFrameStart and kFrameEnd and unstuffs
 * them into a queue of packets. TResponder runs a thread that polls the master and a wake pipe,
 * records what arrives under Lock, and writes each handler reply back through the same TPty.
 */
#include "tests/support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace qvcal::test {

namespace {

// Clamps at 0 because a negative poll timeout means wait forever, so a passed deadline would
// otherwise block instead of returning at once.
int MsLeft(TClock::time_point Deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The fixture cannot go on without its descriptors, so perror prints the errno text and the
// program aborts.
[[noreturn]] void Fail(const char* What) {
  std::perror(What);
  std::abort();
}

}  // namespace

TPty::TPty() {
  Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Master < 0) Fail("posix_openpt");
  if (::grantpt(Master) != 0 || ::unlockpt(Master) != 0) Fail("grantpt/unlockpt");
  char name[128];
  if (::ptsname_r(Master, name, sizeof name) != 0) Fail("ptsname_r");
  Slave = name;
  // Our own slave descriptor keeps the line up while the tool closes and reopens its side.
  SlaveKeep = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (SlaveKeep < 0) Fail("open slave");
  termios tio{};
  if (::tcgetattr(SlaveKeep, &tio) != 0) Fail("tcgetattr");
  ::cfmakeraw(&tio);  // otherwise line discipline would echo and translate bytes
  if (::tcsetattr(SlaveKeep, TCSANOW, &tio) != 0) Fail("tcsetattr");
  ::fcntl(Master, F_SETFL, ::fcntl(Master, F_GETFL) | O_NONBLOCK);
}

TPty::~TPty() {
  HangUp();
  // HangUp closes the master first, and the keeper slave is closed after it.
  if (SlaveKeep >= 0) ::close(SlaveKeep);
}

void TPty::HangUp() {
  if (Master >= 0) ::close(Master);
  Master = -1;
}

bool TPty::Write(const uint8_t* Data, size_t Count, std::chrono::milliseconds Timeout) {
  const auto deadline = TClock::now() + Timeout;
  size_t done = 0;
  while (done < Count) {
    if (Master < 0) return false;
    const ssize_t w = ::write(Master, Data + done, Count - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    // A would-block, an interrupt or a zero-byte write falls through to poll. Any other error
    // gives up. A poll that returns 0 means the deadline has passed.
    if (w < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd p{Master, POLLOUT, 0};
    if (::poll(&p, 1, MsLeft(deadline)) == 0) return false;
  }
  return true;
}

bool TPty::WriteChunks(const std::vector<Bytes>& Chunks, std::chrono::milliseconds Timeout) {
  for (const Bytes& c : Chunks) {
    // SlaveUnread returns -1 when the ioctl fails, and -1 never equals 0, so in that case this
    // wait runs until the time-out.
    if (!Write(c, Timeout) || !WaitFor([&] { return SlaveUnread() == 0; }, Timeout)) return false;
  }
  return true;
}

int TPty::SlaveUnread() const {
  int n = 0;
  // FIONREAD on the keeper slave counts the bytes queued for reading on the slave side, which is
  // what the tool has not read yet.
  return ::ioctl(SlaveKeep, FIONREAD, &n) == 0 ? n : -1;
}

Bytes TPty::Read(size_t Count, std::chrono::milliseconds Timeout) {
  const auto deadline = TClock::now() + Timeout;
  Bytes out;
  while (out.size() < Count && Master >= 0) {
    uint8_t buf[4096];
    // The amount requested is capped by the remaining count, so Read(1) takes exactly one byte
    // from the master.
    const size_t want = std::min(sizeof buf, Count - out.size());
    const ssize_t n = ::read(Master, buf, want);
    if (n > 0) {
      out.insert(out.end(), buf, buf + n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    pollfd p{Master, POLLIN, 0};
    // At the deadline the loop returns whatever has arrived so far, which may be fewer than Count
    // bytes.
    if (::poll(&p, 1, MsLeft(deadline)) == 0) break;
  }
  return out;
}

Bytes TPty::ReadFor(std::chrono::milliseconds Window) {
  // Passes a count that is never reached, so only the time-out or an error ends the read.
  return Read(static_cast<size_t>(-1) / 2, Window);
}

Bytes TPty::ReadFrame(std::chrono::milliseconds Timeout) {
  const auto deadline = TClock::now() + Timeout;
  TFrameStream stream;
  while (!stream.HasFrame()) {
    // Reads one byte at a time so that nothing past the frame's end marker leaves the master. Each
    // call gets only the time left before the common deadline.
    const Bytes got = Read(1, std::chrono::milliseconds(MsLeft(deadline)));
    // A time-out discards any partly collected frame.
    if (got.empty()) return {};
    stream.Feed(got.data(), got.size());
  }
  return stream.Take();
}

void TFrameStream::Feed(const uint8_t* Data, size_t Count) {
  for (size_t i = 0; i < Count; ++i) {
    const uint8_t b = Data[i];
    // While not collecting, every byte except a start marker is dropped. Once collecting, every
    // byte other than kFrameEnd goes into Current, including a second start marker.
    if (!Collecting) {
      if (b == kFrameStart) {
        Collecting = true;
        Current.clear();
      }
      continue;
    }
    if (b != kFrameEnd) {
      Current.push_back(b);
      continue;
    }
    Collecting = false;
    // len starts as the output buffer's capacity, which is Current.size() + 1. After a successful
    // unstuff it is used as the packet's length.
    Bytes packet(Current.size() + 1);
    int len = static_cast<int>(packet.size());
    if (!Current.empty() &&
        UnstuffBytes(Current.data(), static_cast<int>(Current.size()), packet.data(), len)) {
      packet.resize(static_cast<size_t>(len));
    } else {
      // An empty or undecodable frame still queues an empty packet, so frame order is kept. Take
      // then returns empty for it, the same result as when no frame is queued.
      packet.clear();
    }
    Frames.push_back(std::move(packet));
  }
}

Bytes TFrameStream::Take() {
  if (Frames.empty()) return {};
  Bytes f = std::move(Frames.front());
  Frames.erase(Frames.begin());
  return f;
}

TResponder::TResponder(TPty& PtyRef, THandler H) : Pty(PtyRef), Handler(std::move(H)) {
  // The pipe must exist before the thread starts, because Run polls Wake[0] from its first pass.
  if (::pipe2(Wake, O_CLOEXEC | O_NONBLOCK) != 0) Fail("pipe2");
  Thread = std::thread([this] { Run(); });
}

TResponder::~TResponder() {
  // Stop joins the thread before the pipe ends are closed, so Run never polls a descriptor that
  // has been closed.
  Stop();
  ::close(Wake[0]);
  ::close(Wake[1]);
}

void TResponder::Stop() {
  // After the first join the thread is no longer joinable, so a second Stop, for example from the
  // destructor, returns at once.
  if (!Thread.joinable()) return;
  const uint8_t one = 1;
  // One byte makes Wake[0] readable. Run returns on that event without reading the byte.
  [[maybe_unused]] ssize_t n = ::write(Wake[1], &one, 1);
  Thread.join();
}

std::vector<Bytes> TResponder::Packets() const {
  std::lock_guard<std::mutex> l(Lock);
  return ReceivedPackets;
}

Bytes TResponder::Raw() const {
  std::lock_guard<std::mutex> l(Lock);
  return ReceivedRaw;
}

void TResponder::Run() {
  TFrameStream stream;
  for (;;) {
    // Waits with no time-out, so only data, the wake pipe or a hang-up ends the wait.
    pollfd p[2] = {{Pty.MasterFd(), POLLIN, 0}, {Wake[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake pipe is checked before the master, so a stop request ends the loop even when data
    // is still pending.
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) {
      // The tool's side is closed and our keeper slave is gone too: nothing more can come.
      if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return;
      continue;
    }
    uint8_t buf[4096];
    const ssize_t n = ::read(Pty.MasterFd(), buf, sizeof buf);
    // A non-blocking read can still yield nothing or EOF here; the loop goes back to poll.
    if (n <= 0) continue;
    {
      std::lock_guard<std::mutex> l(Lock);
      // Raw bytes are recorded before decoding, so Raw() also holds bytes outside frames and the
      // contents of broken frames.
      ReceivedRaw.insert(ReceivedRaw.end(), buf, buf + n);
    }
    stream.Feed(buf, static_cast<size_t>(n));
    while (stream.HasFrame()) {
      const Bytes packet = stream.Take();
      {
        std::lock_guard<std::mutex> l(Lock);
        ReceivedPackets.push_back(packet);
      }
      // The handler runs without Lock held, so calling Packets() or Raw() from inside it does not
      // deadlock.
      const Bytes reply = Handler ? Handler(packet) : Bytes{};
      ++Requests;
      // The reply goes through TPty::Write with its default deadline, on this thread, before the
      // next frame is handled.
      if (!reply.empty()) Pty.Write(reply);
    }
  }
}

}  // namespace qvcal::test
