#include "cli/device_session.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>

#include "cli/cli_error.h"
#include "cli/port_check.h"
#include "qv2/qv2_dev.h"
#include "qv2_1/qv2_1_dev.h"

namespace qvcal::cli {

namespace {

// How often a search of a fixed port looks at why its opens fail.
constexpr auto kOpenFailureLook = std::chrono::milliseconds(50);

std::string SecondsText(double Seconds) {
  std::ostringstream text;
  text << Seconds;
  return text.str();
}

}  // namespace

TDeviceSession::TDeviceSession(TCliSink& Sink, TSessionConfig Settings)
    : Config(std::move(Settings)),
      SinkObj(Sink),
      Detector(std::make_unique<TProtocolDet>(&SinkObj, &Conn, this->Config.Lists)) {}

TDeviceSession::~TDeviceSession() {
  // Workers may be about to report; from now on the sink drops their messages at once.
  SinkObj.Close();
  Conn.Shutdown(Detector);
}

bool TDeviceSession::Connect() {
  if (!Config.Port.empty()) {
    Detector->SetManualPort(Config.Port);
    CheckPortAccess(Detector->ManualPortPath());
    Detector->ManualPort = true;
  }
  Detector->Start();
  const auto deadline =
      TCliSink::TClock::now() + std::chrono::duration_cast<TCliSink::TClock::duration>(
                                    std::chrono::duration<double>(Config.TimeoutS));
  return Await(deadline, true);
}

bool TDeviceSession::Reconnect() {
  Detector->Stop();
  Detector->Start();
  return Await(std::nullopt, false);
}

bool TDeviceSession::Await(std::optional<TCliSink::TClock::time_point> Deadline,
                           bool ReportHeldPort) {
  uint64_t lostSeen = SinkObj.LinkLostCount();
  const auto end = Deadline.value_or(TCliSink::TClock::time_point::max());
  for (;;) {
    bool interrupted = false;
    bool lost = false;
    // A fixed port that another program took after the check above (it may have been between
    // two of its own opens then) fails every open of the search: say so instead of waiting.
    const auto look =
        ReportHeldPort ? std::min(end, TCliSink::TClock::now() + kOpenFailureLook) : end;
    const bool woken = SinkObj.WaitUntil(
        [&](TCliSink::TState& s) {
          interrupted = s.Interrupted;
          lost = s.LinkLost != lostSeen;
          if (lost) lostSeen = s.LinkLost;
          return interrupted || lost || (s.Connected && !s.Readings.empty());
        },
        look);
    if (!woken && ReportHeldPort && !Config.Port.empty()) {
      ThrowIfActionable(Detector->LastOpenFailure(), Detector->ManualPortPath());
    }
    if (!woken && TCliSink::TClock::now() < end) continue;
    if (!woken) {
      std::string where = Config.Port.empty() ? "" : " on " + Config.Port;
      throw TCliError(kExitNoDevice, "no transmitter found" + where + " within " +
                                         SecondsText(Config.TimeoutS) + " s");
    }
    if (interrupted) return false;
    if (!lost) break;
    // The device came up but stopped answering: search again, as the window does.
    Detector->Stop();
    Detector->Start();
  }
  FoundFamily = Detector->DeviceFamily();
  LinkLostAtConnect = lostSeen;
  return true;
}

int TDeviceSession::Family() const {
  return FoundFamily < 2 ? 1 : 2;
}

std::string TDeviceSession::PortPath() const {
  if (Family() == 1) return Conn.PortInfo.Path();
  return Detector->FoundPortPath();
}

std::string TDeviceSession::PortCaption() const {
  return Family() == 1 ? Conn.PortInfo.Caption() : "";
}

}  // namespace qvcal::cli
