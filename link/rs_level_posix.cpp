// POSIX backend of the serial port: termios raw 8N1, one reader thread that polls the port
// together with a wake-up pipe, and writes that wait in poll for room, each wait bounded.
//
// Descriptor life: every Open starts a new "generation". The reader and the writer capture the
// descriptor with its generation under Lock and check the generation again before they read or
// deliver, so a descriptor number that Close released (and that the system may already have
// handed out again) is never read from. A writer keeps its descriptor alive across a Close: the
// close is left to the writer, who is woken through a pipe of its own.
//
// Delivery rule: Close does not return while the reader is inside an OnData call with data of
// the port being closed (unless Close runs on the reader thread itself, inside OnData). Hence an
// OnData handler must not wait for a thread that may be calling Close, and Close must not be
// called while holding a lock that the OnData handler takes.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/user_folders.h"
#include "link/frame_codec.h"
#include "link/port_order.h"
#include "link/rs_level.h"

namespace qvcal {

namespace {

bool SpeedOf(int BaudRate, speed_t& Speed) {
  static constexpr struct {
    int Rate;
    speed_t Code;
  } kRates[] = {{1200, B1200},     {2400, B2400},     {4800, B4800},    {9600, B9600},
                {19200, B19200},   {38400, B38400},   {57600, B57600},  {115200, B115200},
                {230400, B230400}, {460800, B460800}, {921600, B921600}};
  for (const auto& r : kRates) {
    if (r.Rate == BaudRate) {
      Speed = r.Code;
      return true;
    }
  }
  return false;
}

void CloseFd(int Fd) {
  if (Fd < 0) return;
  // Linux releases the descriptor even when close reports EINTR: never retry.
  ::close(Fd);
}

bool MakePipe(int Fds[2]) {
  return ::pipe2(Fds, O_CLOEXEC | O_NONBLOCK) == 0;
}

void DrainPipe(int Fd) {
  uint8_t sink[64];
  while (::read(Fd, sink, sizeof sink) > 0) {
  }
}

void Poke(int Fd) {
  const uint8_t one = 1;
  // A full pipe already holds a wake-up: nothing lost when this write fails.
  [[maybe_unused]] ssize_t n = ::write(Fd, &one, 1);
}

// Opens and configures a tty; -1 on any failure, with nothing left open.
int OpenTty(const std::string& Path, int BaudRate) {
  speed_t speed;
  if (!SpeedOf(BaudRate, speed)) return -1;
  const int fd = ::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  termios tio{};
  // A regular file, a FIFO or /dev/null opens too, and would only swallow what we send.
  if (!::isatty(fd)) {
    CloseFd(fd);
    errno = ENOTTY;
    return -1;
  }
  // The lock keeps two of our programs off one port even where TIOCEXCL does not (root).
  bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::ioctl(fd, TIOCEXCL) == 0 &&
            ::tcgetattr(fd, &tio) == 0;
  if (ok) {
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ok = ::cfsetispeed(&tio, speed) == 0 && ::cfsetospeed(&tio, speed) == 0 &&
         ::tcsetattr(fd, TCSANOW, &tio) == 0;
  }
  // Bytes that the other side wrote while the port was closed belong to nobody now.
  if (ok) ok = ::tcflush(fd, TCIOFLUSH) == 0;
  if (!ok) {
    const int why = errno;
    ::ioctl(fd, TIOCNXCL);
    CloseFd(fd);
    errno = why;
    return -1;
  }
  return fd;
}

TOpenFailure FailureOf(int Errno) {
  switch (Errno) {
    case EACCES:
    case EPERM:
      return TOpenFailure::NoAccess;
    case EBUSY:        // another holder's TIOCEXCL
    case EWOULDBLOCK:  // another of our programs holds the port's lock
      return TOpenFailure::InUse;
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return TOpenFailure::Missing;
    case ENOTTY:  // opened, but not a terminal
    case EISDIR:
    case ENOTDIR:
      return TOpenFailure::NotSerial;
    default:
      return TOpenFailure::Other;
  }
}

// A pseudo-terminal slave (Unix98 majors 136..143). Its write() already puts the bytes into
// the other side's input queue: there is no transmitter to drain, and tcdrain would only cost
// a few microseconds per request.
bool IsPtySlave(int Fd) {
  struct stat st {};
  if (::fstat(Fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m >= 136 && m <= 143;
}

}  // namespace

struct TRSLevel::Impl {
  TRSLevel* Owner = nullptr;
  TDataHandler OnData;

  // Lock guards Fd, FdIsPty, BaudRate, Gen, Terminated, Delivering, DeliveringGen, WritingFd and
  // DeferredFd.
  // Changed: wakes the reader while the port is closed and Close waiting for a delivery to end.
  std::mutex Lock;
  std::condition_variable Changed;
  int Fd = -1;
  bool FdIsPty = false;
  int BaudRate = 115200;  // of the open port: sets the write's deadline
  uint64_t Gen = 0;       // bumped by every open and close
  bool Terminated = false;
  bool Delivering = false;  // the reader is inside OnData with data of DeliveringGen
  uint64_t DeliveringGen = 0;
  int WritingFd = -1;   // the descriptor a writer uses outside Lock
  int DeferredFd = -1;  // WritingFd after a Close: the writer releases it

  // One writer at a time (Write may be called from any thread).
  std::mutex WriteLock;

  int ReaderWake[2] = {-1, -1};  // Close/Terminate -> reader's poll
  int WriterWake[2] = {-1, -1};  // Close -> a writer waiting for room

  std::thread::id ReaderId;
  std::thread Reader;
  uint8_t ReadBuf[kLinkBufferSize];  // reader thread only; each read fills at most kReadChunk

  // Caller holds Lock. Marks the port closed, releases the descriptor (or leaves it to the
  // writer that still uses it) and wakes the reader. Returns the generation that ended, 0 when
  // the port was not open.
  uint64_t CloseLocked() {
    if (Fd < 0) return 0;
    Owner->Opened.store(false, std::memory_order_release);
    const uint64_t ended = Gen++;
    ::ioctl(Fd, TIOCNXCL);
    // The lock goes now: a poll or write under way keeps the descriptor's file alive a while
    // after the close, and the port must be free for the next open at once.
    ::flock(Fd, LOCK_UN);
    if (Fd == WritingFd) {
      DeferredFd = Fd;
      Poke(WriterWake[1]);
    } else {
      CloseFd(Fd);
    }
    Fd = -1;
    Poke(ReaderWake[1]);
    return ended;
  }

  // Caller holds L. Waits until no delivery of generation Ended is in progress, unless this is
  // the reader thread itself (a Close from inside OnData).
  void WaitDelivery(std::unique_lock<std::mutex>& L, uint64_t Ended) {
    if (std::this_thread::get_id() == ReaderId) return;
    Changed.wait(L, [&] { return !(Delivering && DeliveringGen == Ended); });
  }

  void Run();
  // Reads once from Fd (generation G) under L; delivers a chunk or reports a gone port.
  void ReadOnce(std::unique_lock<std::mutex>& L, int F, uint64_t G, short Events);
};

void TRSLevel::Impl::Run() {
  std::unique_lock<std::mutex> l(Lock);
  while (!Terminated) {
    if (Fd < 0) {
      // Closed: block until an Open or Terminate instead of waking to look.
      Changed.wait(l, [&] { return Terminated || Fd >= 0; });
      continue;
    }
    const int fd = Fd;
    const uint64_t gen = Gen;
    l.unlock();
    pollfd fds[2] = {{fd, POLLIN, 0}, {ReaderWake[0], POLLIN, 0}};
    const int r = ::poll(fds, 2, -1);
    if (fds[1].revents) DrainPipe(ReaderWake[0]);
    l.lock();
    if (r <= 0 || Terminated || Gen != gen) continue;  // woken, interrupted, or port changed
    if (fds[0].revents) ReadOnce(l, fd, gen, fds[0].revents);
  }
}

void TRSLevel::Impl::ReadOnce(std::unique_lock<std::mutex>& L, int F, uint64_t G, short Events) {
  const ssize_t n = ::read(F, ReadBuf, kReadChunk);
  if (n > 0) {
    Delivering = true;
    DeliveringGen = G;
    L.unlock();
    if (OnData) OnData(false, ReadBuf, static_cast<uint32_t>(n));
    L.lock();
    Delivering = false;
    Changed.notify_all();
    return;
  }
  const bool nothing = n < 0 && (errno == EAGAIN || errno == EINTR);
  if (nothing && !(Events & (POLLERR | POLLHUP | POLLNVAL))) return;
  // End of file, EIO or a hang-up without data: the device is gone. Polling on would spin, so
  // the port is closed and the owner told at once.
  CloseLocked();
  L.unlock();
  if (OnData) OnData(true, nullptr, 0);
  L.lock();
}

TRSLevel::TRSLevel(TDataHandler OnData) : P(std::make_unique<Impl>()) {
  P->Owner = this;
  P->OnData = std::move(OnData);
  if (!MakePipe(P->ReaderWake) || !MakePipe(P->WriterWake)) std::abort();
  P->Reader = std::thread([this] { P->Run(); });
  P->ReaderId = P->Reader.get_id();
}

TRSLevel::~TRSLevel() {
  Close();
  Terminate();
  if (P->Reader.joinable()) P->Reader.join();
  for (int fd : {P->ReaderWake[0], P->ReaderWake[1], P->WriterWake[0], P->WriterWake[1]}) {
    CloseFd(fd);
  }
}

void TRSLevel::Terminate() {
  std::lock_guard<std::mutex> l(P->Lock);
  P->Terminated = true;
  P->Changed.notify_all();
  Poke(P->ReaderWake[1]);
}

bool TRSLevel::PortInUse(const std::string& Path) {
  const int fd = ::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EBUSY;  // another holder's TIOCEXCL
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  CloseFd(fd);  // drops a lock taken here
  return locked;
}

bool TRSLevel::Open(const std::string& Path, int BaudRate) {
  Close();
  errno = 0;
  const int fd = OpenTty(Path, BaudRate);
  if (fd < 0) {
    OpenFailure.store(FailureOf(errno), std::memory_order_release);
    return false;
  }
  OpenFailure.store(TOpenFailure::None, std::memory_order_release);
  std::unique_lock<std::mutex> l(P->Lock);
  // Another thread may have opened this object meanwhile: the later Open wins.
  const uint64_t ended = P->CloseLocked();
  if (ended) P->WaitDelivery(l, ended);
  P->Fd = fd;
  P->FdIsPty = IsPtySlave(fd);
  P->BaudRate = BaudRate;
  ++P->Gen;
  Opened.store(true, std::memory_order_release);
  P->Changed.notify_all();
  return true;
}

void TRSLevel::Close() {
  std::unique_lock<std::mutex> l(P->Lock);
  const uint64_t ended = P->CloseLocked();
  if (ended) P->WaitDelivery(l, ended);
}

namespace {

using TClock = std::chrono::steady_clock;

// Milliseconds from now to Until for poll, rounded up so that a wait never ends early; 0 once
// it has passed.
int PollMsUntil(TClock::time_point Until) {
  const auto left = Until - TClock::now();
  if (left <= TClock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, INT32_MAX));
}

}  // namespace

uint32_t TRSLevel::Write(const uint8_t* Data, int Count, bool Wait) {
  if (!Data || Count <= 0) return 0;
  std::lock_guard<std::mutex> writer(P->WriteLock);
  int fd;
  uint64_t gen;
  bool drain;
  int baud;
  {
    std::lock_guard<std::mutex> l(P->Lock);
    if (P->Fd < 0) return 0;
    fd = P->Fd;
    gen = P->Gen;
    drain = Wait && !P->FdIsPty;
    baud = P->BaudRate;
    P->WritingFd = fd;
  }
  // Every wait below ends by the write's deadline, or sooner when the line takes nothing for
  // kWriteStallMs: the other side may have stopped reading for good.
  const auto start = TClock::now();
  const auto deadline = start + std::chrono::milliseconds(WriteDeadlineMs(Count, baud));
  auto progress = start;  // when the line last took bytes
  const auto waitLimit = [&] {
    return std::min(deadline, progress + std::chrono::milliseconds(kWriteStallMs));
  };
  int done = 0;
  bool failed = false;
  bool closed = false;
  while (done < Count && !failed && !closed) {
    const ssize_t w = ::write(fd, Data + done, static_cast<size_t>(Count - done));
    if (w > 0) {
      done += static_cast<int>(w);
      progress = TClock::now();
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && errno == EAGAIN) {
      const int waitMs = PollMsUntil(waitLimit());
      if (waitMs == 0) {
        failed = true;  // stalled
        break;
      }
      pollfd fds[2] = {{fd, POLLOUT, 0}, {P->WriterWake[0], POLLIN, 0}};
      if (::poll(fds, 2, waitMs) < 0) {
        failed = errno != EINTR;
      } else if (fds[1].revents) {
        closed = true;
      } else if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        failed = true;
      }
    } else {
      failed = true;
    }
  }
  // Waits until the driver's queue has gone out, watching it shrink: tcdrain would wait without
  // a limit on a line that never sends.
  int queued = -1;
  while (drain && !failed && !closed) {
    int now = 0;
    if (::ioctl(fd, TIOCOUTQ, &now) != 0) {
      // A driver that cannot tell its queue: its own drain is all there is.
      while (::tcdrain(fd) != 0 && errno == EINTR) {
      }
      break;
    }
    if (now == 0) break;
    if (queued < 0 || now < queued) progress = TClock::now();
    queued = now;
    const int limitMs = PollMsUntil(waitLimit());
    if (limitMs == 0) {
      failed = true;  // stalled: the queue stopped going out
      break;
    }
    // A byte takes about 87 us at 115200 baud: look again after the queue's wire time, at
    // most 10 ms later, and at once when the port is closed.
    const int wireMs = static_cast<int>(int64_t{now} * 10 * 1000 / std::max(baud, 1));
    pollfd wake = {P->WriterWake[0], POLLIN, 0};
    if (::poll(&wake, 1, std::clamp(wireMs, 1, std::min(10, limitMs))) > 0) closed = true;
  }
  std::unique_lock<std::mutex> l(P->Lock);
  P->WritingFd = -1;
  if (P->Gen != gen) {
    // Closed while we wrote: the descriptor was left to us.
    CloseFd(P->DeferredFd);
    P->DeferredFd = -1;
    DrainPipe(P->WriterWake[0]);
  } else if (failed) {
    const uint64_t ended = P->CloseLocked();
    if (ended) P->WaitDelivery(l, ended);
  }
  return static_cast<uint32_t>(done);
}

// ---- Port lists ----------------------------------------------------------------------------

namespace {

std::vector<std::string> DirNames(const std::string& Dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(Dir.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  ::closedir(d);
  return names;
}

// Another user could plant links in a folder they can write to: only our own private one counts.
bool FolderTrusted(const std::string& Dir) {
  struct stat st {};
  if (::lstat(Dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool IsSymlink(const std::string& Path) {
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool Exists(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0;
}

bool IsCharDevice(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace

int TRSLevel::ListPortsFromRegistry(TPortList* List) {
  if (!List) return 0;
  List->clear();
  const std::string folder = qvcal::PortFolder().string();
  if (FolderTrusted(folder)) {
    auto names = DirNames(folder);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
      const std::string link = folder + "/" + n;
      if (IsSymlink(link)) List->push_back(link);
    }
  }
  auto ttys = DirNames("/sys/class/tty");
  std::sort(ttys.begin(), ttys.end(), PortNameBefore);
  for (const auto& n : ttys) {
    if (Exists("/sys/class/tty/" + n + "/device") && IsCharDevice("/dev/" + n)) {
      List->push_back("/dev/" + n);
    }
  }
  return static_cast<int>(List->size());
}

int TRSLevel::ListPortsFromDosDevices(TPortList* List) {
  if (!List) return -1;
  List->clear();
  static const char* const kPrefixes[] = {"ttyS", "ttyUSB", "ttyACM", "ttyAMA", "rfcomm"};
  auto names = DirNames("/dev");
  std::sort(names.begin(), names.end(), PortNameBefore);
  for (const auto& n : names) {
    const bool serial = std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                                    [&](const char* p) { return n.rfind(p, 0) == 0; });
    if (serial && IsCharDevice("/dev/" + n)) List->push_back("/dev/" + n);
  }
  return List->empty() ? -1 : static_cast<int>(List->size());
}

std::string TRSLevel::PortPathFromName(const std::string& Name) {
  return (!Name.empty() && Name[0] == '/') ? Name : "/dev/" + Name;
}

std::string TRSLevel::PortNameFromPath(const std::string& Path) {
  const auto slash = Path.find_last_of('/');
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

}  // namespace qvcal
