// One connection to a transmitter for a device command: discovery with the tool's sink, the
// wait for the device object to come up, and the teardown in the safe order (the sink stops
// blocking, then TConnection::Shutdown: discovery halted, the second-family device, discovery's
// link, the first-family device).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cal/transmitter.h"
#include "cli/cli_sink.h"
#include "discovery/connection.h"
#include "discovery/protocol_determinate.h"

namespace qvcal::qv2 {
class QV2Dev;
}
namespace qvcal::qv2_1 {
class QV2_1Dev;
}

namespace qvcal::cli {

struct TSessionConfig {
  std::string Port;  // fixed port (name or path); empty: the port lists
  double TimeoutS = 10.0;
  TPortLists Lists;  // empty functions: the link port's own lists
};

class TDeviceSession {
 public:
  // Sink must outlive the session (the owner may create it before anything that should be able
  // to wake its waits, such as the interrupt watch).
  TDeviceSession(TCliSink& Sink, TSessionConfig Settings);
  ~TDeviceSession();
  TDeviceSession(const TDeviceSession&) = delete;
  TDeviceSession& operator=(const TDeviceSession&) = delete;

  // Starts discovery and waits, at most TimeoutS, until a device object has connected and
  // reported its first live value (its poll job runs then, and every command of the object may
  // be used). A link lost meanwhile restarts discovery, as the window does. False when
  // interrupted; throws TCliError(kExitNoDevice) at the deadline.
  bool Connect();
  // After a lost link, as the window does: discovery searches again (the fixed port or the
  // lists) until a device object has connected and reported a live value, without a deadline.
  // False when interrupted.
  bool Reconnect();

  int Family() const;  // 1 or 2, after Connect
  qv2::QV2Dev* Dev2() const { return Conn.Dev2(); }
  qv2_1::QV2_1Dev* Dev2_1() const { return Conn.Dev2_1(); }
  // The family-neutral interface over the device object (cal/transmitter.h), after Connect.
  std::unique_ptr<cal::TTransmitter> Transmitter() const {
    return cal::TransmitterOf(Dev2(), Dev2_1());
  }
  // The port the transmitter answers on (the path discovery handed over).
  std::string PortPath() const;
  TCliSink& Sink() { return SinkObj; }

  // WM_LINK_LOST messages counted up to the end of the latest Connect or Reconnect.
  uint64_t LinkLostAtStart() const { return LinkLostAtConnect; }
  // The first family's port caption ("SIM1 (reg)"); empty otherwise.
  std::string PortCaption() const;

 private:
  // Waits for the device object to come up, searching again after every lost link. Without
  // a deadline, searches until it comes or an interrupt. ReportHeldPort: a fixed port found
  // held by another program ends the wait with that message.
  bool Await(std::optional<TCliSink::TClock::time_point> Deadline, bool ReportHeldPort);

  TSessionConfig Config;
  TCliSink& SinkObj;
  TConnection Conn;
  std::unique_ptr<TProtocolDet> Detector;
  uint64_t LinkLostAtConnect = 0;
  uint8_t FoundFamily = TProtocolDet::kFamilyNone;
};

}  // namespace qvcal::cli
