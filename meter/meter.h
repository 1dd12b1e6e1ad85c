// The reference meter: the instrument that measures a transmitter's analogue output, the loop
// current its customer's instrument will read. Toolkit-free; qvctl and the window's
// verification use it alike.
//
// A meter is given as one text:
//   serial:PORT[,BAUD]   a SCPI instrument on a serial line (8N1, BAUD 9600 unless given):
//                        "serial:/dev/ttyUSB0", "serial:COM3,115200"
//   tcp:HOST[:PORT]      a SCPI instrument on its raw socket (port 5025 unless given):
//                        "tcp:192.168.0.12", "tcp:[fe80::1]:5025"
// or as a command that prints one reading in mA (see command_meter.h).
//
// SCPI conversation (one command a line, ended by "\n"; answers end in "\n" or "\r\n"):
//   *IDN?          -> "MAKER,MODEL,SERIAL,FIRMWARE"      at the start, once
//   CONF:CURR:DC   (no answer)                           at the start, once
//   READ?          -> "+1.20034E-02" (amperes)           for every reading
// An answer of 9.9E37 or more is the instrument's overload; a reading outside kMinReadingMa..
// kMaxReadingMa is no loop current (a wrong function or range, a loop open or shorted) and is
// refused as well.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace qvcal::meter {

// The loop currents a reading may take: 0..24 mA with a margin for a stage that overdrives.
inline constexpr double kMinReadingMa = -1.0;
inline constexpr double kMaxReadingMa = 26.0;
inline constexpr int kDefaultScpiPort = 5025;
inline constexpr int kDefaultBaud = 9600;

struct TMeterIdentity {
  std::string Maker;
  std::string Model;
  std::string Serial;
  std::string Firmware;
  std::string Text;  // the whole *IDN? answer, or "command: CMD" for a command meter
  // "MAKER MODEL, serial SERIAL" (or Text when the answer had no fields).
  std::string Describe() const;
};

// Fields of a *IDN? answer: four comma-separated fields, blanks around each trimmed.
TMeterIdentity ParseIdentity(const std::string& Answer);

struct TMeterReading {
  bool Ok = false;
  double Ma = 0;
  std::string Error;  // why there is no reading: time-out, garbage, overload, out of range
};

// A SCPI number in amperes ("+1.2003E-02") as a reading in mA, range-checked.
TMeterReading ReadingFromAmps(const std::string& Answer);
// A command's output: one number in mA, optionally followed by "mA", blanks around it.
TMeterReading ReadingFromMilliampText(const std::string& Output);

struct TMeterOptions {
  // The longest wait for one answer (and for a connection or a command).
  std::chrono::milliseconds Timeout{5000};
};

// What the user gave: an instrument address or a command.
struct TMeterSource {
  enum class TKind { Serial, Tcp, Command };
  TKind Kind = TKind::Serial;
  std::string Port;  // serial: the port; tcp: the host
  int Baud = kDefaultBaud;
  int TcpPort = kDefaultScpiPort;
  std::string Command;
  std::string Describe() const;  // as the user would write it again
};

// "serial:..." or "tcp:..." as above; false with Error for anything else.
bool ParseMeterAddress(const std::string& Text, TMeterSource& Source, std::string& Error);
TMeterSource CommandMeterSource(const std::string& Command);

// One meter, used from one thread at a time.
class TMeter {
 public:
  virtual ~TMeter() = default;
  // Asks the instrument who it is and sets it to measure DC current. False with Error when it
  // does not answer sensibly.
  virtual bool Identify(TMeterIdentity& Identity, std::string& Error) = 0;
  // One reading of the loop current.
  virtual TMeterReading ReadMa() = 0;
};

// Connects (opens the port, the socket) but says nothing yet; null with Error when the
// instrument cannot be reached.
std::unique_ptr<TMeter> OpenMeter(const TMeterSource& Source, const TMeterOptions& Options,
                                  std::string& Error);

}  // namespace qvcal::meter
