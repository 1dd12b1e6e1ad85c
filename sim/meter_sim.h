// A simulated bench multimeter that reads a simulated transmitter's loop current, speaking
// SCPI on a pseudo-terminal and on a local TCP socket (127.0.0.1 only) at once.
//
// Messages are lines ended by "\n" ("\r\n" taken too); commands within a line are separated
// by ";", and the answers to the queries of one line go back as one line, joined by ";".
// Headers match in their long or short form, in any case, with or without a leading ":":
//   *IDN?                      the identity, "MAKER,MODEL,SERIAL,FIRMWARE"
//   *RST, *CLS                 back to DC current / the error queue emptied
//   *OPC?                      1
//   CONFigure:CURRent[:DC]     measure DC current (parameters taken and ignored)
//   MEASure:CURRent[:DC]?      one reading, in amperes: "+1.200345678E-02"
//   READ?                      one reading in the configured function
//   SYSTem:ERRor?              the oldest error: "-113,\"Undefined header\"", or "+0,\"No error\""
// Anything else is error -113 and answers nothing, as real instruments do.
//
// Faults, switchable while running: no answer to a reading, garbage for an answer, the
// overload answer 9.9E37, and a slow reading (each reading answered that much later).
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace qvcal::sim {

inline constexpr const char* kDefaultMeterIdentity = "QVSIM,DMM-1,SIM0001,1.0";

enum class TMeterFault { NoAnswer, Garbage, Overload };
inline constexpr int kMeterFaultCount = 3;
const char* MeterFaultName(TMeterFault Fault);  // "noanswer", "garbage", "overload"
bool MeterFaultFromName(const std::string& Name, TMeterFault& Fault);

class TMeterSim {
 public:
  // LoopMa: the present loop current in mA (called on the serving thread, once per reading).
  explicit TMeterSim(std::function<double()> LoopMa);
  ~TMeterSim();  // Stop
  TMeterSim(const TMeterSim&) = delete;
  TMeterSim& operator=(const TMeterSim&) = delete;

  // Opens the pseudo-terminal and listens on 127.0.0.1:TcpPort (0: a free port; -1: no
  // socket), then serves both. False, with nothing left open, when either cannot be had.
  bool Start(int TcpPort = 0);
  void Stop();
  std::string PtyPath() const;  // "/dev/pts/N"
  int TcpPort() const;          // the port listened on; -1 without a socket

  void SetIdentity(const std::string& Identity);
  void SetFault(TMeterFault Fault, bool On);
  bool FaultOn(TMeterFault Fault) const;
  void SetReadDelay(int Ms);                // negative: 0
  void ClearFaults();                       // faults and delay off
  unsigned long long ReadingCount() const;  // readings asked for, answered or not
  std::string StatusText() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> P;
};

}  // namespace qvcal::sim
