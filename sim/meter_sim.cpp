/*
 * Runs the simulated multimeter on one serving thread. Start opens the pseudo-terminal, an
 * optional loopback listener and an eventfd, then Serve polls them all, cuts each connection's
 * bytes into lines and hands each line to OnLine, which answers SCPI commands and asks Reading for
 * measurements. Setters on other threads change the identity, faults and delay under the state
 * lock, and Reading copies them once per query. Stop raises the stop flag, wakes a slow reading
 * and the poll, joins the thread and only then closes the descriptors.
 */
#include "sim/meter_sim.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/pty_pair.h"

namespace qvcal::sim {

namespace {

// Counts sockets only; the pty is one more entry in the same list, hence the plus one in Serve.
constexpr size_t kMaxClients = 8;
constexpr size_t kMaxLine = 4096;  // a longer line is dropped, as an instrument's buffer would
constexpr const char* kGarbageAnswer = "#\x7F\x01?\xFE~ERR~";

// Indexed by the enum's value, so the order must follow NoAnswer, Garbage, Overload.
const char* const kFaultNames[kMeterFaultCount] = {"noanswer", "garbage", "overload"};

std::string Upper(std::string S) {
  for (char& c : S) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return S;
}

// One header node against its pattern ("CURRent"): the short form (the capitals) or the long
// one, any case.
bool NodeMatches(const std::string& Node, const std::string& Pattern) {
  // The short form keeps the capitals, digits, "*" and "?": "CURRent" gives "CURR" and "DC?" gives
  // "DC?". The node must equal that or the whole pattern in upper case, so "curr" and "Current"
  // match but "curre" does not.
  std::string shortForm;
  for (char c : Pattern) {
    if (std::isupper(static_cast<unsigned char>(c)) ||
        std::isdigit(static_cast<unsigned char>(c)) || c == '*' || c == '?') {
      shortForm += c;
    }
  }
  const std::string u = Upper(Node);
  return u == shortForm || u == Upper(Pattern);
}

// "meas:curr:dc?" against "MEASure:CURRent:DC?".
bool HeaderMatches(std::string Header, const std::string& Pattern) {
  // One leading ":" is dropped, then both sides are split at every ":" and need as many nodes:
  // "meas:curr?" matches "MEASure:CURRent?" but not "MEASure:CURRent:DC?".
  if (!Header.empty() && Header[0] == ':') Header.erase(0, 1);
  std::vector<std::string> nodes, parts;
  for (size_t a = 0;;) {
    const size_t b = Header.find(':', a);
    nodes.push_back(Header.substr(a, b - a));
    if (b == std::string::npos) break;
    a = b + 1;
  }
  for (size_t a = 0;;) {
    const size_t b = Pattern.find(':', a);
    parts.push_back(Pattern.substr(a, b - a));
    if (b == std::string::npos) break;
    a = b + 1;
  }
  if (nodes.size() != parts.size()) return false;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!NodeMatches(nodes[i], parts[i])) return false;
  }
  return true;
}

struct TConnection {
  int Fd = -1;
  bool Owned = false;  // a socket of ours (the pty's master is the pair's)
  // Bytes since the last newline; Overflow marks a line that outgrew kMaxLine, dropped whole at
  // its newline.
  std::string Pending;
  bool Overflow = false;
};

}  // namespace

const char* MeterFaultName(TMeterFault Fault) {
  return kFaultNames[static_cast<int>(Fault)];
}

bool MeterFaultFromName(const std::string& Name, TMeterFault& Fault) {
  for (int i = 0; i < kMeterFaultCount; ++i) {
    // Exact, case-sensitive comparison; Fault keeps its old value when no name matches.
    if (Name == kFaultNames[i]) {
      Fault = static_cast<TMeterFault>(i);
      return true;
    }
  }
  return false;
}

struct TMeterSim::Impl {
  explicit Impl(std::function<double()> Loop) : LoopMa(std::move(Loop)) {}

  std::function<double()> LoopMa;

  // State lock: guards the identity, faults, delay, counters and the published addresses.
  mutable std::mutex Mutex;
  std::string Identity = kDefaultMeterIdentity;
  std::array<bool, kMeterFaultCount> Faults{};
  int DelayMs = 0;
  unsigned long long Readings = 0;
  std::string Path;
  int Port = -1;

  // Stop lock: guards Stopping; the slow reading's wait is cut short by a stop.
  std::mutex StopMutex;
  std::condition_variable StopCv;
  bool Stopping = false;

  // Life lock: serialises Start and Stop. The serving thread alone uses the descriptors.
  std::mutex LifeMutex;
  TPtyPair Pty;
  int Listen = -1;
  int WakeFd = -1;
  std::thread Thread;
  std::deque<std::string> Errors;  // the instrument's error queue (serving thread only)

  void Serve();
  void OnLine(TConnection& C, const std::string& Line);
  std::string Reading();
  bool Send(TConnection& C, const std::string& Text);
};

bool TMeterSim::Impl::Send(TConnection& C, const std::string& Text) {
  const char* data = Text.data();
  size_t left = Text.size();
  while (left > 0) {
    // Sockets use MSG_NOSIGNAL so that a departed client raises no SIGPIPE; the pty's master is
    // written with write.
    const ssize_t n = C.Owned ? send(C.Fd, data, left, MSG_NOSIGNAL) : write(C.Fd, data, left);
    if (n > 0) {
      data += n;
      left -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The descriptors are non-blocking, so a full buffer gets up to a second of waiting for room;
    // no room in that time, or any other error, gives false with the rest unsent.
    if (n < 0 && errno == EAGAIN) {
      pollfd p{C.Fd, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

// One reading as the answer to a query; empty when the fault says no answer.
std::string TMeterSim::Impl::Reading() {
  int delay;
  bool silent, garbage, overload;
  {
    // Counted before any fault applies, so silent and delayed readings count too; the settings are
    // copied so that the lock is not held through the delay or the LoopMa call.
    std::lock_guard<std::mutex> lock(Mutex);
    ++Readings;
    delay = DelayMs;
    silent = Faults[static_cast<int>(TMeterFault::NoAnswer)];
    garbage = Faults[static_cast<int>(TMeterFault::Garbage)];
    overload = Faults[static_cast<int>(TMeterFault::Overload)];
  }
  if (delay > 0) {
    std::unique_lock<std::mutex> lock(StopMutex);
    // The wait ends early only when Stop sets Stopping, and then the query goes unanswered so the
    // thread can reach its stop check.
    if (StopCv.wait_for(lock, std::chrono::milliseconds(delay), [this] { return Stopping; })) {
      return {};
    }
  }
  // With several faults on, no answer wins over garbage, and garbage over overload.
  if (silent) return {};
  if (garbage) return kGarbageAnswer;
  if (overload) return "+9.90000000E+37";
  char text[64];
  // LoopMa gives mA and the answer is amperes, signed, with nine decimals: 12.00345678 mA becomes
  // "+1.200345678E-02".
  std::snprintf(text, sizeof text, "%+.9E", LoopMa() / 1000.0);
  return text;
}

void TMeterSim::Impl::OnLine(TConnection& C, const std::string& Line) {
  std::vector<std::string> answers;
  bool silent = false;
  // The condition lets the text after the last ";" form a unit even when it is empty. Blank units
  // are skipped, and only a unit's first word is its header, so its parameters are ignored.
  for (size_t a = 0; a <= Line.size();) {
    size_t b = Line.find(';', a);
    if (b == std::string::npos) b = Line.size();
    std::string unit = Line.substr(a, b - a);
    a = b + 1;
    const size_t first = unit.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    unit.erase(0, first);
    const std::string header = unit.substr(0, unit.find_first_of(" \t"));
    if (HeaderMatches(header, "*IDN?")) {
      std::lock_guard<std::mutex> lock(Mutex);
      answers.push_back(Identity);
    } else if (HeaderMatches(header, "*RST") || HeaderMatches(header, "*CLS")) {
      // Both only empty the error queue and answer nothing; CONFigure, matched next, has no effect
      // at all.
      Errors.clear();
    } else if (HeaderMatches(header, "*OPC?")) {
      answers.push_back("1");
    } else if (HeaderMatches(header, "CONFigure:CURRent:DC") ||
               HeaderMatches(header, "CONFigure:CURRent")) {
    } else if (HeaderMatches(header, "MEASure:CURRent:DC?") ||
               HeaderMatches(header, "MEASure:CURRent?") || HeaderMatches(header, "READ?")) {
      const std::string r = Reading();
      if (r.empty()) {
        // One unanswered reading silences the whole line, the answers of other queries on it
        // included.
        silent = true;
      } else {
        answers.push_back(r);
      }
    } else if (HeaderMatches(header, "SYSTem:ERRor?") ||
               HeaderMatches(header, "SYSTem:ERRor:NEXT?")) {
      if (Errors.empty()) {
        answers.push_back("+0,\"No error\"");
      } else {
        answers.push_back(Errors.front());
        Errors.pop_front();
      }
    } else {
      // At most 20 errors are kept; further unknown headers are lost until the queue is read or
      // cleared.
      if (Errors.size() < 20) Errors.push_back("-113,\"Undefined header\"");
    }
  }
  if (silent || answers.empty()) return;
  std::string text;
  for (const std::string& s : answers) text += (text.empty() ? "" : ";") + s;
  Send(C, text + "\n");
}

void TMeterSim::Impl::Serve() {
  std::vector<TConnection> conns;
  // Entry 0 is always the pty master, which is never erased or closed here; sockets follow it.
  conns.push_back({Pty.MasterFd(), false, {}, false});
  char buffer[1024];
  for (;;) {
    std::vector<pollfd> fds;
    // The eventfd comes first, then the listener if there is one, then one entry per connection
    // from index first, in the order of conns.
    fds.push_back({WakeFd, POLLIN, 0});
    if (Listen >= 0) fds.push_back({Listen, POLLIN, 0});
    const size_t first = fds.size();
    for (const TConnection& c : conns) fds.push_back({c.Fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    {
      std::lock_guard<std::mutex> lock(StopMutex);
      // Checked after every wakeup, so Stop's eventfd write ends the loop; the eventfd is never
      // read and stays readable once written.
      if (Stopping) break;
    }
    if (Listen >= 0 && (fds[1].revents & POLLIN)) {
      const int fd = accept4(Listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      // The limit counts the pty entry too, so at most kMaxClients sockets are held; one more is
      // accepted and closed at once.
      if (fd >= 0 && conns.size() < kMaxClients + 1) {
        conns.push_back({fd, true, {}, false});
      } else if (fd >= 0) {
        close(fd);  // busy: as many clients as an instrument takes
      }
    }
    std::vector<size_t> gone;
    // A connection accepted in this round has no pollfd yet; the bound on fds skips it until the
    // next poll.
    for (size_t i = 0; i < conns.size() && first + i < fds.size(); ++i) {
      TConnection& c = conns[i];
      const short ev = fds[first + i].revents;
      if (!(ev & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(c.Fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        // The pty's master reads EIO only while no one holds the slave, which the pair
        // prevents; a socket at its end is a client that left.
        if (c.Owned) gone.push_back(i);
        continue;
      }
      for (ssize_t k = 0; k < n; ++k) {
        const char ch = buffer[k];
        if (ch == '\n') {
          std::string line = c.Pending;
          c.Pending.clear();
          if (!line.empty() && line.back() == '\r') line.pop_back();
          // A line that overflowed is dropped at its newline, and the flag is cleared for the next
          // line.
          if (!c.Overflow) OnLine(c, line);
          c.Overflow = false;
        } else if (c.Pending.size() < kMaxLine) {
          c.Pending += ch;
        } else {
          // Bytes after this gather again, but the line is still dropped when its newline comes.
          c.Overflow = true;
          c.Pending.clear();
        }
      }
    }
    // Erased from the back so that the indexes still waiting stay valid.
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
      close(conns[*it].Fd);
      conns.erase(conns.begin() + static_cast<long>(*it));
    }
  }
  // Only sockets are closed here; Stop closes the listener, the eventfd and the pty after the
  // join.
  for (TConnection& c : conns) {
    if (c.Owned) close(c.Fd);
  }
}

TMeterSim::TMeterSim(std::function<double()> LoopMa)
    : P(std::make_unique<Impl>(std::move(LoopMa))) {}

TMeterSim::~TMeterSim() {
  Stop();
}

bool TMeterSim::Start(int TcpPort) {
  std::lock_guard<std::mutex> life(P->LifeMutex);
  // A Start while serving opens nothing new and reports success.
  if (P->Thread.joinable()) return true;
  if (!P->Pty.Open()) return false;
  int listenFd = -1;
  int port = -1;
  if (TcpPort >= 0) {
    listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(TcpPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // a test instrument: this machine only
    socklen_t len = sizeof a;
    if (listenFd < 0 || setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listenFd, 4) != 0 ||
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      if (listenFd >= 0) close(listenFd);
      P->Pty.Close();
      return false;
    }
    // With TcpPort 0 the kernel picks the port, so it is read back by getsockname.
    port = ntohs(a.sin_port);
  }
  P->WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (P->WakeFd < 0) {
    if (listenFd >= 0) close(listenFd);
    P->Pty.Close();
    return false;
  }
  P->Listen = listenFd;
  {
    std::lock_guard<std::mutex> lock(P->StopMutex);
    // Cleared before the thread starts, so that a restart after Stop does not end at once.
    P->Stopping = false;
  }
  {
    std::lock_guard<std::mutex> lock(P->Mutex);
    P->Path = P->Pty.SlavePath();
    P->Port = port;
  }
  P->Thread = std::thread([this] { P->Serve(); });
  return true;
}

void TMeterSim::Stop() {
  std::lock_guard<std::mutex> life(P->LifeMutex);
  if (!P->Thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(P->StopMutex);
    // Raised under StopMutex before the notify, so a reading's wait cannot miss it; the eventfd
    // write then wakes the poll, which has no timeout.
    P->Stopping = true;
  }
  P->StopCv.notify_all();
  const uint64_t one = 1;
  (void)!write(P->WakeFd, &one, sizeof one);
  // Joined first, because the serving thread uses these descriptors until it returns.
  P->Thread.join();
  if (P->Listen >= 0) close(P->Listen);
  P->Listen = -1;
  close(P->WakeFd);
  P->WakeFd = -1;
  P->Pty.Close();
  std::lock_guard<std::mutex> lock(P->Mutex);
  P->Path.clear();
  P->Port = -1;
}

std::string TMeterSim::PtyPath() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->Path;
}

int TMeterSim::TcpPort() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->Port;
}

void TMeterSim::SetIdentity(const std::string& Identity) {
  std::lock_guard<std::mutex> lock(P->Mutex);
  P->Identity = Identity;
}

void TMeterSim::SetFault(TMeterFault Fault, bool On) {
  std::lock_guard<std::mutex> lock(P->Mutex);
  P->Faults[static_cast<int>(Fault)] = On;
}

bool TMeterSim::FaultOn(TMeterFault Fault) const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->Faults[static_cast<int>(Fault)];
}

void TMeterSim::SetReadDelay(int Ms) {
  std::lock_guard<std::mutex> lock(P->Mutex);
  P->DelayMs = Ms > 0 ? Ms : 0;
}

void TMeterSim::ClearFaults() {
  std::lock_guard<std::mutex> lock(P->Mutex);
  P->Faults.fill(false);
  // The identity and the reading count are kept.
  P->DelayMs = 0;
}

unsigned long long TMeterSim::ReadingCount() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  return P->Readings;
}

std::string TMeterSim::StatusText() const {
  std::lock_guard<std::mutex> lock(P->Mutex);
  std::string s = "meter " + (P->Path.empty() ? std::string("-") : P->Path);
  s += P->Port >= 0 ? " tcp 127.0.0.1:" + std::to_string(P->Port) : std::string(" tcp -");
  s += " identity " + P->Identity + " readings " + std::to_string(P->Readings) + " faults";
  bool any = false;
  for (int i = 0; i < kMeterFaultCount; ++i) {
    if (!P->Faults[i]) continue;
    s += std::string(" ") + kFaultNames[i];
    any = true;
  }
  if (P->DelayMs > 0) {
    s += " delay=" + std::to_string(P->DelayMs);
    any = true;
  }
  if (!any) s += " none";
  return s;
}

}  // namespace qvcal::sim
