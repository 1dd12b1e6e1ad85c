/*
 * Turns a user's meter address or command into a TMeter and turns what an instrument or command
 * answers into readings in mA. OpenMeter builds either a SCPI meter that owns a serial or TCP
 * channel, or a meter that runs a shell command for each reading. On a SCPI meter, Identify sends
 * CONF:CURR:DC after *IDN?, and each ReadMa asks READ?. Both kinds share the text parsers and the
 * range check in Checked, so every reading comes back with Ok set or with an Error.
 */
#include "meter/meter.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "meter/command_runner.h"
#include "meter/meter_channel.h"

namespace qvcal::meter {

namespace {

// SCPI's "not a number" and overload answers are 9.9E37 and 9.91E37.
constexpr double kOverloadAmps = 9.9e37;

// Cuts spaces, tabs, CR and LF from both ends; a text made only of those becomes empty.
std::string Trim(const std::string& Text) {
  const size_t a = Text.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  const size_t b = Text.find_last_not_of(" \t\r\n");
  return Text.substr(a, b - a + 1);
}

// A decimal number and nothing else (an optional "+" sign, C locale whatever the user's).
bool ToNumber(const std::string& Text, double& Value) {
  std::string s = Trim(Text);
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  // A second '+' is refused here, and from_chars must then consume the whole rest. So "1,5" fails,
  // while " +1.2E-02\r" trims to "+1.2E-02" and parses as 0.012.
  if (s.empty() || s[0] == '+') return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), Value);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Printable ASCII of a reply, for a message that shows what came.
std::string Shown(const std::string& Text) {
  std::string s;
  // Control and non-ASCII bytes show as '?'. Only the first 40 characters are kept, with "..."
  // added when more came.
  for (char c : Text.substr(0, 40)) s += c >= 0x20 && c < 0x7F ? c : '?';
  return "\"" + s + (Text.size() > 40 ? "...\"" : "\"");
}

TMeterReading Checked(double Ma) {
  TMeterReading r;
  // NaN and infinities fail isfinite and are refused as well; the bounds are inclusive, so exactly
  // -1 mA or 26 mA passes.
  if (!std::isfinite(Ma) || Ma < kMinReadingMa || Ma > kMaxReadingMa) {
    r.Error = "reading out of range: " + std::to_string(Ma) +
              " mA is no loop current (wrong "
              "function or range, or the loop is open)";
    return r;
  }
  r.Ok = true;
  r.Ma = Ma;
  return r;
}

// Talks SCPI over a channel it owns; Name, such as "meter serial:COM3", prefixes each of its
// errors.
class TScpiMeter : public TMeter {
 public:
  TScpiMeter(std::unique_ptr<TMeterChannel> Line, std::string Called, TMeterOptions Given)
      : Channel(std::move(Line)), Name(std::move(Called)), Options(Given) {}

  bool Identify(TMeterIdentity& Identity, std::string& Error) override {
    std::string answer;
    if (!Ask("*IDN?", answer, Error)) return false;
    Identity = ParseIdentity(answer);
    if (Identity.Model.empty()) {
      Error = Name + ": not a SCPI identification: " + Shown(answer);
      return false;
    }
    // CONF:CURR:DC has no answer, so only the write is checked.
    if (!Channel->WriteLine("CONF:CURR:DC")) {
      Error = Name + ": the connection is gone";
      return false;
    }
    return true;
  }

  TMeterReading ReadMa() override {
    TMeterReading r;
    std::string answer;
    if (!Ask("READ?", answer, r.Error)) return r;
    r = ReadingFromAmps(answer);
    if (!r.Ok) r.Error = Name + ": " + r.Error;
    return r;
  }

 private:
  // Each question first drops anything unasked that waits in the channel, then sends and waits up
  // to Options.Timeout for one line.
  bool Ask(const std::string& Query, std::string& Answer, std::string& Error) {
    // After a time-out the instrument may still answer the question it was asked: that
    // answer could be taken for the next one's, so a meter that timed out stays failed.
    if (TimedOut) {
      Error = Name + ": it did not answer before; open it again";
      return false;
    }
    Channel->Discard();
    if (!Channel->WriteLine(Query)) {
      Error = Name + ": the connection is gone";
      return false;
    }
    switch (Channel->ReadLine(Answer, Options.Timeout)) {
      case TLineStatus::Ok:
        return true;
      case TLineStatus::TimedOut:
        TimedOut = true;
        Error = Name + ": no answer to " + Query + " within " +
                std::to_string(Options.Timeout.count()) + " ms";
        return false;
      // Unlike a time-out, TooLong and Closed do not set TimedOut, so the next Ask still tries.
      case TLineStatus::TooLong:
        Error = Name + ": an answer too long to be one";
        return false;
      case TLineStatus::Closed:
        Error = Name + ": the connection is gone";
        return false;
    }
    return false;
  }

  std::unique_ptr<TMeterChannel> Channel;
  std::string Name;
  TMeterOptions Options;
  bool TimedOut = false;
};

// Runs Command through RunForOutput for each reading, with Options.Timeout as its limit; with no
// instrument to ask, Identify only records the command.
class TCommandMeter : public TMeter {
 public:
  TCommandMeter(std::string Shell, TMeterOptions Given)
      : Command(std::move(Shell)), Options(Given) {}

  bool Identify(TMeterIdentity& Identity, std::string&) override {
    Identity = TMeterIdentity{};
    Identity.Text = "command: " + Command;
    return true;
  }

  TMeterReading ReadMa() override {
    TMeterReading r;
    std::string output, error;
    int status = -1;
    if (!RunForOutput(Command, Options.Timeout, output, status, error)) {
      r.Error = "meter command: " + error;
      return r;
    }
    // A command that prints a reading but exits non-zero is still a failure; one ended by signal N
    // shows 128 + N here.
    if (status != 0) {
      r.Error = "meter command ended with status " + std::to_string(status);
      return r;
    }
    r = ReadingFromMilliampText(output);
    if (!r.Ok) r.Error = "meter command: " + r.Error;
    return r;
  }

 private:
  std::string Command;
  TMeterOptions Options;
};

// The whole text must be a decimal integer within Min..Max inclusive: "5025" passes as a TCP port,
// while "", "50x" and "0" fail.
bool ToPort(const std::string& Text, int Min, int Max, int& Value) {
  const auto r = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return !Text.empty() && r.ec == std::errc() && r.ptr == Text.data() + Text.size() &&
         Value >= Min && Value <= Max;
}

}  // namespace

std::string TMeterIdentity::Describe() const {
  if (Model.empty()) return Text;
  std::string s = Maker.empty() ? Model : Maker + " " + Model;
  if (!Serial.empty()) s += ", serial " + Serial;
  return s;
}

TMeterIdentity ParseIdentity(const std::string& Answer) {
  TMeterIdentity id;
  id.Text = Trim(Answer);
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = id.Text.find(',', start);
    // substr with npos takes the rest, so the last field is taken once no comma is left. For
    // example "A, B ,C,D" gives "A", "B", "C" and "D", and a trailing comma adds an empty last
    // field.
    fields.push_back(Trim(id.Text.substr(start, comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Printable text only: a line of junk is no identity.
  for (char c : id.Text) {
    if (c < 0x20 || c > 0x7E) return TMeterIdentity{{}, {}, {}, {}, id.Text};
  }
  // Exactly four fields with a non-empty model are needed; otherwise only Text is kept, and an
  // empty Model is what Identify treats as no identification.
  if (fields.size() != 4 || fields[1].empty()) return TMeterIdentity{{}, {}, {}, {}, id.Text};
  id.Maker = fields[0];
  id.Model = fields[1];
  id.Serial = fields[2] == "0" ? std::string() : fields[2];  // SCPI: 0 when it has none
  id.Firmware = fields[3];
  return id;
}

TMeterReading ReadingFromAmps(const std::string& Answer) {
  double amps = 0;
  if (!ToNumber(Answer, amps)) {
    TMeterReading r;
    r.Error = "not a reading: " + Shown(Answer);
    return r;
  }
  // 9.9E37 and 9.91E37 both reach the limit, of either sign. A normal answer such as
  // "+1.20034E-02" A becomes 12.0034 mA before the range check.
  if (std::fabs(amps) >= kOverloadAmps) {
    TMeterReading r;
    r.Error = "the meter reports an overload";
    return r;
  }
  return Checked(amps * 1000.0);
}

TMeterReading ReadingFromMilliampText(const std::string& Output) {
  std::string text = Trim(Output);
  // Only an exact trailing "mA" is cut, so "12.5 mA" and "12.5mA" give 12.5, while "12.5 ma"
  // fails.
  if (text.size() >= 2 && (text.compare(text.size() - 2, 2, "mA") == 0)) {
    text = Trim(text.substr(0, text.size() - 2));
  }
  double ma = 0;
  if (!ToNumber(text, ma)) {
    TMeterReading r;
    r.Error = "not one reading in mA: " + Shown(Output);
    return r;
  }
  return Checked(ma);
}

std::string TMeterSource::Describe() const {
  switch (Kind) {
    case TKind::Serial: {
      // Appended piece by piece: "," + to_string() makes GCC 12 at -O3 warn of an overlapping
      // copy that cannot happen (-Wrestrict).
      std::string text = "serial:" + Port;
      // The default baud is left out, so the text parses back to the same source: 9600 gives
      // "serial:COM3", and 115200 gives "serial:COM3,115200".
      if (Baud != kDefaultBaud) {
        text += ',';
        text += std::to_string(Baud);
      }
      return text;
    }
    case TKind::Tcp: {
      // A host holding a colon is an IPv6 address and is bracketed again, as in
      // tcp:[fe80::1]:5025.
      const std::string host = Port.find(':') != std::string::npos ? "[" + Port + "]" : Port;
      return "tcp:" + host + ":" + std::to_string(TcpPort);
    }
    case TKind::Command:
      return "command: " + Command;
  }
  return {};
}

bool ParseMeterAddress(const std::string& Text, TMeterSource& Source, std::string& Error) {
  TMeterSource s;
  if (Text.rfind("serial:", 0) == 0) {
    s.Kind = TMeterSource::TKind::Serial;
    std::string rest = Text.substr(7);
    // The last comma separates the baud rate, so everything before it stays the port name.
    const size_t comma = rest.rfind(',');
    if (comma != std::string::npos) {
      if (!ToPort(rest.substr(comma + 1), 1, 4000000, s.Baud)) {
        Error = "meter: the baud rate in '" + Text + "' is not a number";
        return false;
      }
      rest.erase(comma);
    }
    if (rest.empty()) {
      Error = "meter: serial: wants a port, e.g. serial:/dev/ttyUSB0 or serial:COM3";
      return false;
    }
    s.Port = rest;
  } else if (Text.rfind("tcp:", 0) == 0) {
    s.Kind = TMeterSource::TKind::Tcp;
    const std::string rest = Text.substr(4);
    std::string port;
    if (!rest.empty() && rest[0] == '[') {
      const size_t close = rest.find(']');
      if (close == std::string::npos) {
        Error = "meter: unclosed [ in '" + Text + "'";
        return false;
      }
      s.Port = rest.substr(1, close - 1);
      if (close + 1 < rest.size()) {
        if (rest[close + 1] != ':') {
          Error = "meter: tcp:[HOST]:PORT expected, not '" + Text + "'";
          return false;
        }
        port = rest.substr(close + 2);
        // An empty port after the colon becomes "-" so that the ToPort check below rejects it; no
        // colon at all keeps the default 5025.
        if (port.empty()) port.push_back('-');  // "=" here: a GCC 12 -O3 false -Wrestrict
      }
    } else {
      // Without brackets the first colon ends the host, so "tcp:fe80::1" gives host "fe80" and the
      // port ":1", which fails.
      const size_t colon = rest.find(':');
      s.Port = rest.substr(0, colon);
      if (colon != std::string::npos) {
        port = rest.substr(colon + 1);
        if (port.empty()) port.push_back('-');  // "=" here: a GCC 12 -O3 false -Wrestrict
      }
    }
    if (s.Port.empty()) {
      Error = "meter: tcp: wants a host, e.g. tcp:192.168.0.12:5025";
      return false;
    }
    if (!port.empty() && !ToPort(port, 1, 65535, s.TcpPort)) {
      Error = "meter: the TCP port in '" + Text + "' is not 1..65535";
      return false;
    }
  } else {
    Error = "meter: '" + Text + "' is neither serial:PORT nor tcp:HOST:PORT";
    return false;
  }
  Source = s;
  return true;
}

TMeterSource CommandMeterSource(const std::string& Command) {
  TMeterSource s;
  s.Kind = TMeterSource::TKind::Command;
  s.Command = Command;
  return s;
}

// A command meter needs no connection. A serial or TCP meter is returned only once its channel
// opened, and the channel's Error is prefixed with "meter: " otherwise.
std::unique_ptr<TMeter> OpenMeter(const TMeterSource& Source, const TMeterOptions& Options,
                                  std::string& Error) {
  std::unique_ptr<TMeterChannel> channel;
  switch (Source.Kind) {
    case TMeterSource::TKind::Command:
      if (Source.Command.empty()) {
        Error = "meter: the command is empty";
        return nullptr;
      }
      return std::make_unique<TCommandMeter>(Source.Command, Options);
    case TMeterSource::TKind::Serial:
      channel = OpenSerialChannel(Source.Port, Source.Baud, Error);
      break;
    case TMeterSource::TKind::Tcp:
      channel = OpenTcpChannel(Source.Port, Source.TcpPort, Options.Timeout, Error);
      break;
  }
  if (!channel) {
    Error = "meter: " + Error;
    return nullptr;
  }
  return std::make_unique<TScpiMeter>(std::move(channel), "meter " + Source.Describe(), Options);
}

}  // namespace qvcal::meter
