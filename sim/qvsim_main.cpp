// qvsim: a simulated QV2 transmitter on a pseudo-terminal, for rehearsing a calibration and
// for testing the tool end to end without hardware. See --help.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qvcal_version.h"
#include "sim/console.h"
#include "sim/meter_sim.h"
#include "sim/qv2_model.h"
#include "sim/simulator.h"

namespace {

using namespace qvcal::sim;

// The self-pipe: OnSignal writes one byte to its write end and main polls its read end, so a
// signal ends the serving loop without any real work inside the handler. pipe2 in main makes both
// ends non-blocking and close-on-exec.
int SignalPipe[2] = {-1, -1};

// Keeps to async-signal-safe work: one write, with errno saved and restored so the interrupted
// code sees its own value. The result is discarded. A full pipe just drops the byte, and a byte
// already unread still wakes the poll.
void OnSignal(int) {
  const int saved = errno;
  const char c = 1;
  (void)!write(SignalPipe[1], &c, 1);
  errno = saved;
}

// The default meter identity and the console's command help fill the two %s places. Because the
// text is a format string, a percent sign is written %%.
void Usage(FILE* Out) {
  std::fprintf(
      Out,
      "Usage: qvsim [options]\n"
      "Serves one simulated QV2 transmitter on a pseudo-terminal. Prints the port path\n"
      "(\"port /dev/pts/N\") and, with --register, the registered link (\"link PATH\"),\n"
      "then serves until \"quit\", the end of standard input, SIGINT or SIGTERM.\n"
      "\n"
      "Transmitter:\n"
      "  --family 1|2          first family (short packets) or second (addressed); 1\n"
      "  --ident TEXT          first family: identification text; QV2.2\n"
      "  --mode CODE           second family: mode code; 131 (calibration)\n"
      "  --no-ready            second family: status without the ready bit\n"
      "  --table FILE          start with the table of a .trr file (QV2.x or QV2.3)\n"
      "Sensor (input code = zero + sensitivity x load, clamped to the code range):\n"
      "  --zero N              input code at no load; 400 (family 1), 1000 (family 2)\n"
      "  --sensitivity S       input codes per unit of load; 360 / 1900\n"
      "  --load L              applied load at start; 0\n"
      "  --noise N             +-N codes of noise on every reading; 0\n"
      "  --seed N              noise seed (repeatable runs); 1\n"
      "  --settle-ms MS        a load change takes MS ms to reach its code; 0\n"
      "  --hysteresis H        the code reads H/2 lower while the load last rose and\n"
      "                        H/2 higher while it last fell; 0\n"
      "Analogue output (the loop current; see docs/simulator.md):\n"
      "  --output-range R      first family: 0-24 or 4-20 mA; 0-24\n"
      "  --loop-offset MA      the output stage's offset error in mA; 0\n"
      "  --loop-gain PCT       its gain error in %% of the current; 0\n"
      "  --loop-noise UA       +-UA microamperes of noise on every meter reading; 0\n"
      "Reference meter (a SCPI multimeter reading the loop):\n"
      "  --meter               serve it on a pseudo-terminal (\"meter /dev/pts/N\") and\n"
      "                        on 127.0.0.1 (\"meter-tcp 127.0.0.1:PORT\")\n"
      "  --meter-tcp PORT      its TCP port; 0 (any free port); implies --meter\n"
      "  --meter-ident TEXT    its *IDN? answer; %s\n"
      "Line:\n"
      "  --pace                replies at the real speed of 115200 baud 8N1\n"
      "  --register NAME       list the port as NAME in the port folder, where the\n"
      "                        tool's automatic search finds it: $QVCAL_PORT_DIR, else\n"
      "                        $XDG_RUNTIME_DIR/qvcal-ports, else /tmp/qvcal-ports-UID\n"
      "Faults (also switchable on standard input):\n"
      "  --fault NAME[@CMD]    noanswer wrongcheck truncated garbage wrongcmd stuffing\n"
      "                        neverready refuse; @CMD limits it to one command\n"
      "  --delay MS[@CMD]      answer MS milliseconds late\n"
      "  --disconnect-after N  unplug after N requests\n"
      "  --disconnect-chunk K  unplug after answering table chunk K (first family)\n"
      "Standard input:\n"
      "  --stdin               read commands from standard input (the default, except\n"
      "                        when it is /dev/null or another non-terminal device)\n"
      "  --no-stdin            ignore standard input; serve until SIGINT or SIGTERM\n"
      "                        (for running in the background)\n"
      "  --help                this text\n"
      "  --version             the version, then exit\n"
      "\n"
      "Commands on standard input, one a line; each answers \"ok ...\" or \"error: ...\":\n"
      "%s",
      kDefaultMeterIdentity, ConsoleHelp());
}

// Accepts only text that strtol reads to its very end. Empty text, trailing characters, overflow
// (errno set) or a value outside Min..Max fail and leave Out untouched. Base 0 also admits
// hexadecimal and leading-zero octal, so "0x10" gives 16 and "010" gives 8.
bool ParseInt(const char* S, long Min, long Max, long& Out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(S, &end, 0);
  if (*S == '\0' || *end != '\0' || errno != 0 || v < Min || v > Max) return false;
  Out = v;
  return true;
}

// Works like ParseInt but has no range. "inf" and "nan" parse, and isfinite then refuses them.
bool ParseDouble(const char* S, double& Out) {
  char* end = nullptr;
  const double v = std::strtod(S, &end);
  if (*S == '\0' || *end != '\0' || !std::isfinite(v)) return false;
  Out = v;
  return true;
}

// "VALUE" or "VALUE@CMD".
bool SplitAt(const std::string& S, std::string& Value, int& Cmd) {
  // "250@9" gives Value "250" and Cmd 9, while "250" gives Cmd kAnyCommand. With no '@', substr(0,
  // npos) takes the whole string. A command after '@' must be 0..255, otherwise the call fails.
  const size_t at = S.find('@');
  Value = S.substr(0, at);
  Cmd = kAnyCommand;
  if (at == std::string::npos) return true;
  long c;
  if (!ParseInt(S.c_str() + at + 1, 0, 255, c)) return false;
  Cmd = static_cast<int>(c);
  return true;
}

// A table file is a five-character tag followed directly by the image. It fails when the file
// cannot be opened, the tag is unknown, the file is too short for the image, or the tag belongs to
// the family not chosen in Config.
bool LoadTable(const std::string& Path, TSimConfig& Config) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) return false;
  const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
  // The min keeps a file shorter than five bytes from being read past its end. Such a file gets a
  // shorter head, which matches neither tag.
  const std::string head(data.begin(), data.begin() + std::min<size_t>(5, data.size()));
  if (head == "QV2.x" && data.size() >= 5 + kTable1Bytes && Config.Family == 1) {
    TTable1Image image;
    std::copy(data.begin() + 5, data.begin() + 5 + kTable1Bytes, image.begin());
    Config.Table1 = image;
    // A first-family table given this way is active only when its entry 4095 matches, which is the
    // rule the model applies to a downloaded table.
    Config.Table1Active = TQv2Model::ChecksumValid(image);
    return true;
  }
  // The second-family image is copied as it stands; its CRC is not checked here.
  if (head == "QV2.3" && data.size() >= 5 + kTable2Bytes && Config.Family == 2) {
    std::copy(data.begin() + 5, data.begin() + 5 + kTable2Bytes, Config.Table2.begin());
    return true;
  }
  return false;
}

// Config goes to the simulator's constructor as a whole. main applies the faults, the delay and
// the disconnect triggers after the simulator exists. Register, Meter, MeterTcpPort, MeterIdent
// and Stdin only steer main.
struct TOptions {
  TSimConfig Config;
  std::string Register;
  std::string TableFile;
  std::vector<std::pair<TFault, int>> Faults;
  int DelayMs = 0;
  int DelayCmd = kAnyCommand;
  // Both disconnect triggers are -1 when not asked for; main arms a trigger only for a positive
  // count or a non-negative chunk.
  long DisconnectAfter = -1;
  long DisconnectChunk = -1;
  int Stdin = -1;  // -1: decide by what standard input is
  bool Meter = false;
  int MeterTcpPort = 0;
  std::string MeterIdent = kDefaultMeterIdentity;
};

// 0: go on; 1: error; 2: --help printed.
int ParseOptions(int Argc, char** Argv, TOptions& O) {
  // An option may be "--opt value" or "--opt=value". The '=' split is done only for words starting
  // with "--", so "-h=x" stays one word and is reported as unknown.
  for (int i = 1; i < Argc; ++i) {
    std::string opt = Argv[i];
    std::string value;
    bool inlineValue = false;
    if (const size_t eq = opt.find('='); opt.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = opt.substr(eq + 1);
      opt = opt.substr(0, eq);
      inlineValue = true;
    }
    // Supplies the option's value. It uses the inline value if there is one, otherwise the next
    // argument, advancing i so that value is not read again as an option. At the end of argv it
    // returns false. Flag options never call it, so "--pace=1" is accepted and its value ignored.
    auto need = [&]() -> bool {
      if (inlineValue) return true;
      if (i + 1 >= Argc) return false;
      value = Argv[++i];
      return true;
    };
    // Names opt with any "=value" already stripped. It returns 1 so each branch can end with
    // return bad().
    auto bad = [&]() {
      std::fprintf(stderr, "qvsim: bad or missing value for %s (see --help)\n", opt.c_str());
      return 1;
    };
    long n;
    double d;
    // 2 means "done, no error": main turns it into exit status 0 for both --help and --version.
    if (opt == "--help" || opt == "-h") {
      Usage(stdout);
      return 2;
    } else if (opt == "--version") {
      std::printf("qvsim %s\n", QVCAL_VERSION);
      return 2;
    } else if (opt == "--family") {
      if (!need() || !ParseInt(value.c_str(), 1, 2, n)) return bad();
      O.Config.Family = static_cast<int>(n);
    } else if (opt == "--ident") {
      if (!need()) return bad();
      O.Config.Ident = value;
    } else if (opt == "--mode") {
      if (!need() || !ParseInt(value.c_str(), 0, 255, n)) return bad();
      O.Config.ModeCode = static_cast<uint8_t>(n);
    } else if (opt == "--no-ready") {
      O.Config.StatusReady = false;
    } else if (opt == "--table") {
      if (!need()) return bad();
      O.TableFile = value;
    } else if (opt == "--zero") {
      if (!need() || !ParseDouble(value.c_str(), d)) return bad();
      O.Config.ZeroOffset = d;
    } else if (opt == "--sensitivity") {
      if (!need() || !ParseDouble(value.c_str(), d)) return bad();
      O.Config.Sensitivity = d;
    } else if (opt == "--load") {
      if (!need() || !ParseDouble(value.c_str(), d)) return bad();
      O.Config.Load = d;
    } else if (opt == "--noise") {
      if (!need() || !ParseInt(value.c_str(), 0, 65535, n)) return bad();
      O.Config.NoiseAmplitude = static_cast<int>(n);
    } else if (opt == "--seed") {
      if (!need() || !ParseInt(value.c_str(), 0, 0x7FFFFFFF, n)) return bad();
      O.Config.NoiseSeed = static_cast<uint32_t>(n);
    } else if (opt == "--settle-ms") {
      if (!need() || !ParseInt(value.c_str(), 0, 3600000, n)) return bad();
      O.Config.SettleMs = static_cast<int>(n);
    } else if (opt == "--hysteresis") {
      if (!need() || !ParseInt(value.c_str(), 0, 65535, n)) return bad();
      O.Config.HysteresisCodes = static_cast<int>(n);
    } else if (opt == "--output-range") {
      // Only these two exact spellings are accepted; the flag is true for 0-24.
      if (!need() || (value != "0-24" && value != "4-20")) return bad();
      O.Config.OutputRange24 = value == "0-24";
    } else if (opt == "--loop-offset") {
      if (!need() || !ParseDouble(value.c_str(), d)) return bad();
      O.Config.LoopOffsetMa = d;
    } else if (opt == "--loop-gain") {
      if (!need() || !ParseDouble(value.c_str(), d)) return bad();
      O.Config.LoopGainErrorPct = d;
    } else if (opt == "--loop-noise") {
      if (!need() || !ParseDouble(value.c_str(), d) || d < 0) return bad();
      O.Config.LoopNoiseUa = d;
    } else if (opt == "--meter") {
      O.Meter = true;
    } else if (opt == "--meter-tcp") {
      if (!need() || !ParseInt(value.c_str(), 0, 65535, n)) return bad();
      O.MeterTcpPort = static_cast<int>(n);
      O.Meter = true;
    } else if (opt == "--meter-ident") {
      if (!need()) return bad();
      O.MeterIdent = value;
    } else if (opt == "--pace") {
      O.Config.Pace = true;
    } else if (opt == "--register") {
      if (!need() || value.empty()) return bad();
      O.Register = value;
    } else if (opt == "--fault") {
      std::string name;
      int cmd;
      TFault f;
      // Each --fault appends one entry, and main applies them in order with SetFault, which
      // replaces a fault's whole state. So when a name is repeated, its last @CMD wins.
      if (!need() || !SplitAt(value, name, cmd) || !FaultFromName(name, f)) return bad();
      O.Faults.emplace_back(f, cmd);
    } else if (opt == "--delay") {
      std::string ms;
      // SplitAt writes DelayCmd directly, so a later --delay replaces both the milliseconds and
      // the command.
      if (!need() || !SplitAt(value, ms, O.DelayCmd) || !ParseInt(ms.c_str(), 0, 600000, n)) {
        return bad();
      }
      O.DelayMs = static_cast<int>(n);
    } else if (opt == "--disconnect-after") {
      // ParseInt writes straight into the long field. 0 is refused here, because main arms the
      // countdown only for a positive count.
      if (!need() || !ParseInt(value.c_str(), 1, 1000000000, O.DisconnectAfter)) return bad();
    } else if (opt == "--disconnect-chunk") {
      // The chunk index must be a real one, 0..kTable1Chunks-1; main arms it for any value of 0 or
      // more.
      if (!need() || !ParseInt(value.c_str(), 0, kTable1Chunks - 1, O.DisconnectChunk)) {
        return bad();
      }
    } else if (opt == "--stdin") {
      O.Stdin = 1;
    } else if (opt == "--no-stdin") {
      O.Stdin = 0;
    } else {
      std::fprintf(stderr, "qvsim: unknown option %s (see --help)\n", Argv[i]);
      return 1;
    }
  }
  // The table is read only after every option, so --table uses the family set by --family wherever
  // the two stand on the line.
  if (!O.TableFile.empty() && !LoadTable(O.TableFile, O.Config)) {
    std::fprintf(stderr, "qvsim: %s is not a table file of family %d\n", O.TableFile.c_str(),
                 O.Config.Family);
    return 1;
  }
  return 0;
}

// Standard input is read unless it is a device other than a terminal: a script that starts
// qvsim in the background with </dev/null gets a simulator that serves until a signal.
bool ReadStdinByDefault() {
  // A failing fstat means no reading. A character device that is not a terminal (such as
  // /dev/null) gives false. Terminals, pipes and regular files give true.
  struct stat st {};
  if (fstat(STDIN_FILENO, &st) != 0) return false;
  return isatty(STDIN_FILENO) || !S_ISCHR(st.st_mode);
}

// Flushes at once so a script reading the pipe sees the port line as soon as it is printed, not
// when the buffer fills.
void Say(const std::string& Text) {
  std::fputs(Text.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int Argc, char** Argv) {
  TOptions o;
  // Exit status 0 after --help or --version, 2 for a bad command line, 1 for any failure after
  // parsing.
  if (const int rc = ParseOptions(Argc, Argv, o); rc != 0) return rc == 2 ? 0 : 2;
  const bool readStdin = o.Stdin < 0 ? ReadStdinByDefault() : o.Stdin == 1;

  // The pipe exists before any handler is installed, so every handled signal has a write end to go
  // to.
  if (pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // SIGHUP, such as a closing terminal, also ends serving through the pipe, which lets the meter
  // and the simulator be stopped in order.
  sigaction(SIGHUP, &sa, nullptr);
  // Reading the terminal from the background fails with EIO instead of stopping qvsim.
  signal(SIGTTIN, SIG_IGN);
  // A write to a closed pipe or socket then fails with EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  // Faults and triggers are set before Start, so they already hold for the first request.
  TSimulator sim(o.Config);
  for (const auto& [fault, cmd] : o.Faults) sim.SetFault(fault, true, cmd);
  if (o.DelayMs > 0) sim.SetReplyDelay(o.DelayMs, o.DelayCmd);
  if (o.DisconnectAfter > 0) sim.DisconnectAfterExchanges(static_cast<int>(o.DisconnectAfter));
  if (o.DisconnectChunk >= 0) sim.DisconnectAfterChunk(static_cast<int>(o.DisconnectChunk));
  if (!sim.Start()) {
    std::fprintf(stderr, "qvsim: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  // Registration comes after Start; Register creates the link at once while the simulator runs.
  if (!o.Register.empty() && !sim.Register(o.Register)) {
    std::fprintf(stderr, "qvsim: cannot register %s in %s (a folder of this user, mode 0700)\n",
                 o.Register.c_str(), TSimulator::PortDir().c_str());
    return 1;
  }
  Say("port " + sim.PortPath() + "\n");
  if (!o.Register.empty()) Say("link " + sim.RegisteredPath() + "\n");
  // The meter is constructed even without --meter, because Stop is called on it at the end
  // regardless. Each reading it takes asks the simulator for the loop current under the state
  // lock.
  TMeterSim meter([&sim] { return sim.LoopCurrentMa(); });
  if (o.Meter) {
    meter.SetIdentity(o.MeterIdent);
    if (!meter.Start(o.MeterTcpPort)) {
      std::fprintf(stderr, "qvsim: cannot serve the meter (pseudo-terminal or TCP port %d): %s\n",
                   o.MeterTcpPort, std::strerror(errno));
      return 1;
    }
    Say("meter " + meter.PtyPath() + "\n");
    Say("meter-tcp 127.0.0.1:" + std::to_string(meter.TcpPort()) + "\n");
  }

  // Reading stdin stops after a read error. poll skips a descriptor of -1, so the loop then waits
  // only for the signal pipe.
  bool stdinOpen = readStdin;
  std::string pending;
  for (bool quit = false; !quit;) {
    pollfd fds[2] = {{SignalPipe[0], POLLIN, 0}, {stdinOpen ? STDIN_FILENO : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The signal pipe is checked first, so a signal ends serving even when input is also waiting.
    if (fds[0].revents & POLLIN) break;
    // POLLHUP and POLLERR also lead to a read, which then reports end of input (0) or the error.
    if (!(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[1024];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n == 0) break;  // end of input: the script is done
    if (n < 0) {
      // EINTR and EAGAIN are tried again. Any other error, such as EIO from reading the terminal
      // while in the background, stops reading stdin but keeps serving until a signal.
      if (errno != EINTR && errno != EAGAIN) stdinOpen = false;  // keep serving till a signal
      continue;
    }
    pending.append(buf, static_cast<size_t>(n));
    // Only complete lines run, and a partial line waits in pending for its newline. Once a command
    // asks to quit, the loop stops even when more lines wait in the same buffer.
    for (size_t eol; !quit && (eol = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, eol);
      pending.erase(0, eol + 1);
      // A line ending in CRLF is taken as if it ended in LF.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // The console is given the meter only when --meter or --meter-tcp asked for it; otherwise it
      // gets null.
      const TConsoleResult r = RunConsoleCommand(sim, line, o.Meter ? &meter : nullptr);
      Say(r.Output);
      quit = r.Quit;
    }
  }
  // The meter stops first, because its reading callback calls into the simulator.
  meter.Stop();
  sim.Stop();
  return 0;
}
