#include "cli/device_session.h"

#include <sstream>

#include "cli/cli_error.h"
#include "qv2/qv2_dev.h"
#include "qv2_1/qv2_1_dev.h"

namespace qvcal::cli {

namespace {

std::string SecondsText(double Seconds) {
  std::ostringstream text;
  text << Seconds;
  return text.str();
}

}  // namespace

TDeviceSession::TDeviceSession(TCliSink& Sink, TSessionConfig Config)
    : Config(std::move(Config)),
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
    Detector->ManualPort = true;
  }
  Detector->Start();
  const auto deadline =
      TCliSink::TClock::now() + std::chrono::duration_cast<TCliSink::TClock::duration>(
                                    std::chrono::duration<double>(Config.TimeoutS));
  uint64_t lostSeen = 0;
  for (;;) {
    bool interrupted = false;
    bool lost = false;
    const bool woken = SinkObj.WaitUntil(
        [&](TCliSink::TState& s) {
          interrupted = s.Interrupted;
          lost = s.LinkLost != lostSeen;
          if (lost) lostSeen = s.LinkLost;
          return interrupted || lost || (s.Connected && !s.Readings.empty());
        },
        deadline);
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
