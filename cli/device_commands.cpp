// Device commands besides the table transfers: detect, monitor, code, zero, erase.
#include "cli/device_commands.h"

#include <chrono>

#include "cal/live_current.h"
#include "cal/table_build.h"
#include "cal/table_write.h"
#include "cal/transmitter.h"
#include "cli/cli_error.h"
#include "cli/device_session.h"
#include "cli/table_commands.h"
#include "link/failure.h"
#include "qv2/qv2_dev.h"
#include "qv2_1/qv2_1_dev.h"

namespace qvcal::cli {

namespace {

using TClock = TCliSink::TClock;

// Converts fractional seconds from the options to the sink's clock: 2.5 gives 2500 ms worth of
// ticks.
TClock::duration Seconds(double S) {
  return std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(S));
}

// Every silent step ends with kExitNoDevice; What names the step in the message.
[[noreturn]] void NoAnswer(const std::string& What) {
  throw TCliError(kExitNoDevice, "the transmitter did not answer (" + What + ")");
}

// A family mismatch is a usage error; Hint tells the operator which command applies to that family
// instead.
[[noreturn]] void NotForFamily(const std::string& Command, int Family, const std::string& Hint) {
  throw TCliError(kExitUsage, Command + " is not available for a transmitter of the " +
                                  cal::FamilyName(Family) + " family; " + Hint);
}

}  // namespace

double ReadingToMa(const TReading& Reading, bool Mode24) {
  return cal::LiveReadingToMa(Reading.Msg, Reading.Value, Mode24);
}

void RunDetect(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session) {
  const std::string port = Session.PortPath();
  if (Session.Family() == 1) {
    qv2::QV2Dev* dev = Session.Dev2();
    const std::string ident = dev->ReadIdent();
    // This code takes the identification text "Error" to mean no reply.
    if (ident == "Error") NoAnswer("identification");
    const bool active = dev->IsTableActive();
    // JSON carries the raw identification escaped by JsonString; the text form shows it through
    // PrintableText.
    if (Opt.Json) {
      Con.Print(
          JsonLine({{"family", 1}, {"port", port}, {"ident", ident}, {"table_active", active}}));
    } else {
      Con.Print("family:  1");
      Con.Print("port:    " + Session.PortCaption() + ", " + port);
      Con.Print("ident:   " + PrintableText(ident));
      Con.Print(std::string("table:   ") + (active ? "Таблица активна" : "Таблица не активна"));
    }
    return;
  }
  // A connected transmitter is in its calibration mode: an empty name means no usable reply.
  const std::string mode = Session.Dev2_1()->ReadModeName();
  if (mode.empty()) NoAnswer("mode");
  if (Opt.Json) {
    Con.Print(JsonLine({{"family", 2}, {"port", port}, {"mode", mode}}));
  } else {
    Con.Print("family:  2");
    Con.Print("port:    " + port);
    Con.Print("mode:    " + mode);
  }
}

void RunMonitor(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session) {
  TCliSink& sink = Session.Sink();
  // The sink's LinkLost count as of the connection; any later change means the link was lost since
  // then.
  uint64_t lostBase = Session.LinkLostAtStart();
  const auto interval = std::chrono::milliseconds(Opt.IntervalMs);
  auto nextLine = TClock::now();
  long printed = 0;
  // Without Count the loop runs until an interrupt, a timeout or a thrown failure; with Count it
  // stops after that many printed lines.
  while (!Opt.Count || printed < *Opt.Count) {
    bool interrupted = false;
    bool lost = false;
    // watch records why the wait woke and returns true for an interrupt or a lost link. It runs
    // alone in the interval wait and inside the reading predicate, so both waits end for these.
    const auto watch = [&](TCliSink::TState& s) {
      interrupted = s.Interrupted;
      lost = s.LinkLost != lostBase;
      return interrupted || lost;
    };
    // With an interval, readings that come before the next line is due only replace each other.
    if (Opt.IntervalMs > 0) sink.WaitUntil(watch, nextLine);
    TReading reading;
    bool got = false;
    const bool woken = interrupted || lost ||
                       sink.WaitUntil(
                           [&](TCliSink::TState& s) {
                             if (watch(s)) return true;
                             if (s.Readings.empty()) return false;
                             // With an interval only the newest reading counts and the older ones
                             // are dropped; without one, readings are taken in arrival order so
                             // none is skipped.
                             if (Opt.IntervalMs > 0) {
                               reading = s.Readings.back();
                               s.Readings.clear();
                             } else {
                               reading = s.Readings.front();
                               s.Readings.pop_front();
                             }
                             got = true;
                             return true;
                           },
                           TClock::now() + Seconds(Opt.TimeoutS));
    if (interrupted) return;
    if (lost) {
      // A noisy line or a cable out for a moment: search again and go on, as the window does.
      Con.Error("the transmitter stopped answering; searching again");
      // Reconnect searches without a deadline and returns false only when interrupted.
      if (!Session.Reconnect()) return;  // Ctrl-C during the search
      // A new baseline, so the loss just handled is not seen again on the next pass.
      lostBase = Session.LinkLostAtStart();
      Con.Error("the transmitter answers again on " + Session.PortPath());
      // After a reconnect the next line is due at once rather than after a full interval.
      nextLine = TClock::now();
      continue;
    }
    if (!woken) throw TCliError(kExitNoDevice, "no reading from the transmitter in time");
    if (!got) continue;
    // The window ignores a negative output code; so does the monitor.
    if (reading.Msg == WM_RAW_VALUE && reading.Value < 0) continue;
    const double ma = ReadingToMa(reading, Opt.Mode24);
    Con.Print(Opt.Json ? JsonLine({{"ma", ma}}) : FormatFixed2(ma));
    ++printed;
    // The interval runs from the moment of printing: with IntervalMs 1000, lines come at least one
    // second apart.
    nextLine = TClock::now() + interval;
  }
}

void RunCode(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session) {
  const int code = Session.Transmitter()->ReadInputCode();
  // A negative code is this code's sign that the device did not answer.
  if (code < 0) NoAnswer("input code");
  // The window takes a code of 0 for a failed read and ticks no row with it; a script that
  // captures rows must not get a code the window would not have.
  if (code == 0) {
    throw TCliError(kExitNoDevice,
                    "the transmitter reported input code 0, which counts as a "
                    "failed read; read it again");
  }
  Con.Print(Opt.Json ? JsonLine({{"code", code}}) : std::to_string(code));
}

void RunZero(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
             journal::TJournalRecord& Rec) {
  const int family = Session.Family();
  std::string done;
  // Set and reset apply only to family 1 and correct only to family 2; each branch rejects the
  // other family before any device call.
  switch (Opt.Zero) {
    case TZeroAction::Set:
    case TZeroAction::Reset: {
      const bool set = Opt.Zero == TZeroAction::Set;
      const std::string name = set ? "zero set" : "zero reset";
      if (family != 1) {
        NotForFamily(name, family, "its zero moves with zero correct --code N");
      }
      // Set and reset call the device directly, not through ChangeTable, so Rec is not filled for
      // them.
      if (!(set ? Session.Dev2()->SetZero() : Session.Dev2()->ResetZero())) NoAnswer(name);
      done = set ? "zero set" : "zero reset";
      break;
    }
    case TZeroAction::Correct: {
      if (family != 2) NotForFamily("zero correct", family, "use zero set and zero reset");
      const auto tx = cal::TransmitterOf(nullptr, Session.Dev2_1());
      // Requires the option parser to have set ZeroCode whenever the action is Correct; it is
      // dereferenced unchecked.
      const int32_t code = static_cast<int32_t>(*Opt.ZeroCode);
      // Stored before ChangeTable runs, so the record it fills carries the requested code.
      Rec.ZeroCode = code;
      cal::TTableChangeOptions options;
      options.AllowUnreadBefore = Opt.AllowUnreadBefore;
      TFailure why = TFailure::None;
      const cal::TTableChangeOutcome outcome =
          cal::ChangeTable(*tx, options, Rec, [&](TFailure* Why) {
            const bool ok = tx->CorrectZero(
                code, [&Con](int Step) { Con.Progress(Step, 15); }, Why);
            // When Why is null, the reason stays None and the plain error text is used.
            why = Why ? *Why : TFailure::None;
            return ok;
          });
      // Closes the bar line before the outcome is reported.
      Con.EndProgress();
      ReportTableChange(
          Con, outcome,
          why == TFailure::NoReply
              ? std::string("the transmitter did not answer (zero correct): ") + cal::kZeroErrorText
              : cal::kZeroErrorText);
      done = "zero corrected: the 4 mA point is at input code " + std::to_string(*Opt.ZeroCode);
      break;
    }
  }
  // In JSON every action prints just {"ok": true}; the text form names the action.
  Con.Print(Opt.Json ? JsonLine({{"ok", true}}) : done);
}

void RunErase(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
              journal::TJournalRecord& Rec) {
  if (Session.Family() != 1) {
    NotForFamily("erase", Session.Family(), "a new table replaces the old one (write, load)");
  }
  const auto tx = cal::TransmitterOf(Session.Dev2(), nullptr);
  cal::TTableChangeOptions options;
  options.AllowUnreadBefore = Opt.AllowUnreadBefore;
  const cal::TTableChangeOutcome outcome =
      cal::ChangeTable(*tx, options, Rec, [&](TFailure* Why) { return tx->EraseTable(Why); });
  ReportTableChange(Con, outcome, "the transmitter did not answer (erase)");
  Con.Print(Opt.Json ? JsonLine({{"table_active", false}}) : "Таблица не активна");
}

}  // namespace qvcal::cli
