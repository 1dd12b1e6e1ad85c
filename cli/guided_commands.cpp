#include "cli/guided_commands.h"

#include <charconv>
#include <cmath>

#include "cal/capture_check.h"
#include "cal/guided_capture.h"
#include "cal/reference_meter.h"
#include "cal/verification.h"
#include "cli/cli_error.h"
#include "cli/device_commands.h"
#include "cli/device_session.h"
#include "cli/file_io.h"
#include "cli/guided_setup.h"
#include "cli/table_commands.h"
#include "qv2/qv2_dev.h"
#include "qv2_1/qv2_1_dev.h"

namespace qvcal::cli {

namespace {

using cal::TSteadyRule;
using cal::TSteadyWait;
using cal::TVerifyPoint;
using TClock = TCliSink::TClock;

std::string Fixed(double Value, int Decimals, bool Sign = false) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, Decimals);
  if (res.ec != std::errc() || !std::isfinite(Value)) return "nan";
  std::string s(buf, res.ptr);
  // A value that rounds to zero has no sign.
  if (s[0] == '-' && s.find_first_not_of("0.", 1) == std::string::npos) s.erase(0, 1);
  if (Sign && s[0] != '-') s = "+" + s;
  return s;
}

std::string Readings(const std::vector<double>& Values, int Decimals) {
  std::string s;
  for (double v : Values) s += (s.empty() ? "" : " ") + Fixed(v, Decimals);
  return s.empty() ? "none" : s;
}

// Watches for Ctrl-C and a lost link while a reading is waited for.
struct TWatch {
  TCliSink& Sink;
  uint64_t LostBase;
  std::string InterruptedText;

  // Waits until Deadline, or less when Ready takes what it waits for; throws for Ctrl-C and a
  // link lost. True when Ready held.
  bool Wait(TClock::time_point Deadline,
            const std::function<bool(TCliSink::TState&)>& Ready = nullptr) {
    bool interrupted = false, lost = false;
    const bool woken = Sink.WaitUntil(
        [&](TCliSink::TState& S) {
          interrupted = S.Interrupted;
          lost = S.LinkLost != LostBase;
          return interrupted || lost || (Ready && Ready(S));
        },
        Deadline);
    if (interrupted) throw TCliError(kExitNoDevice, InterruptedText);
    if (lost) throw TCliError(kExitNoDevice, "the transmitter stopped answering");
    return woken;
  }
};

[[noreturn]] void NotSteady(const TLoadStep& Step, const TSteadyRule& Rule, const char* What,
                            const std::vector<double>& Recent, int Decimals) {
  throw TCliError(kExitRefused, Step.Where + " (" + FormatFixed2(Step.LoadTf) + " tf): the " +
                                    What + " did not settle within " +
                                    FormatNumber(Rule.Timeout.count() / 1000.0) + " s (" +
                                    std::to_string(Rule.Count) + " readings within " +
                                    FormatNumber(Rule.Spread) +
                                    "; last readings: " + Readings(Recent, Decimals) + ")");
}

// The input code once it is steady: read every Interval until the last Count readings lie
// within Spread; their mean.
double SteadyInputCode(TDeviceSession& Session, const TSteadyRule& Rule, TWatch& Watch,
                       const TLoadStep& Step) {
  TSteadyWait wait(Rule, TClock::now());
  bool answered = false;
  for (;;) {
    const int code =
        Session.Family() == 1 ? Session.Dev2()->ReadInputCode() : Session.Dev2_1()->ReadInputCode();
    answered = answered || code >= 0;
    const auto now = TClock::now();
    const TSteadyWait::TState state =
        cal::IsFailedInputCode(code) ? wait.Fail(now) : wait.Add(code, now);
    if (state == TSteadyWait::TState::Steady) return wait.Value();
    if (state == TSteadyWait::TState::TimedOut) {
      if (!answered) throw TCliError(kExitNoDevice, "the transmitter did not answer (input code)");
      NotSteady(Step, Rule, "input code", wait.Recent(), 0);
    }
    Watch.Wait(std::min(now + Rule.Interval, wait.Deadline()));
  }
}

// The output current once it is steady: the live values of the poll job, one every Interval
// (the latest one when it is due), until the last Count lie within Spread; their mean.
double SteadyCurrentMa(const TSteadyRule& Rule, bool Mode24, TWatch& Watch, const TLoadStep& Step) {
  // What came before the load was brought on says nothing about it.
  Watch.Wait(TClock::now(), [](TCliSink::TState& S) {
    S.Readings.clear();
    return true;
  });
  TSteadyWait wait(Rule, TClock::now());
  auto due = TClock::now();
  for (;;) {
    Watch.Wait(std::min(due, wait.Deadline()));
    TReading reading;
    const bool got = Watch.Wait(wait.Deadline(), [&](TCliSink::TState& S) {
      if (S.Readings.empty()) return false;
      reading = S.Readings.back();
      S.Readings.clear();
      return true;
    });
    if (!got) {
      if (wait.Recent().empty()) {
        throw TCliError(kExitNoDevice, "no reading from the transmitter in time");
      }
      NotSteady(Step, Rule, "output current", wait.Recent(), 3);
    }
    // The window ignores a negative output code.
    const auto now = TClock::now();
    const TSteadyWait::TState state = reading.Msg == WM_RAW_VALUE && reading.Value < 0
                                          ? wait.Fail(now)
                                          : wait.Add(ReadingToMa(reading, Mode24), now);
    if (state == TSteadyWait::TState::Steady) return wait.Value();
    if (state == TSteadyWait::TState::TimedOut) {
      NotSteady(Step, Rule, "output current", wait.Recent(), 3);
    }
    due = TClock::now() + Rule.Interval;
  }
}

// The meter's reading once it is steady: one every Interval until the last Count lie within
// Spread; their mean. A reading the meter could not give ends the run: a result without the
// reference is no result.
double SteadyMeterMa(meter::TMeter& Meter, const TSteadyRule& Rule, TWatch& Watch,
                     const TLoadStep& Step) {
  TSteadyWait wait(Rule, TClock::now());
  for (;;) {
    const meter::TMeterReading r = Meter.ReadMa();
    if (!r.Ok) throw TCliError(kExitNoDevice, Step.Where + ": " + r.Error + "; no verdict");
    const auto now = TClock::now();
    const TSteadyWait::TState state = wait.Add(r.Ma, now);
    if (state == TSteadyWait::TState::Steady) return wait.Value();
    if (state == TSteadyWait::TState::TimedOut) {
      NotSteady(Step, Rule, "meter's reading", wait.Recent(), 4);
    }
    Watch.Wait(std::min(now + Rule.Interval, wait.Deadline()));
  }
}

TJson RowJson(const TRow& Row, int Index) {
  TJson json = {{"row", Index}, {"load_tf", Row.LoadTf}, {"current_ma", Row.CurrentMa}};
  json["input_code"] = Row.Ticked() ? TJson(Row.InputCode) : TJson(nullptr);
  return json;
}

std::string PointLine(const TVerifyPoint& P, int Cycles) {
  return cal::PointName(P, Cycles) + ": " + Fixed(P.ReadMa, 3) + " mA, error " +
         Fixed(P.ErrorMa, 3, true) + " mA " + Fixed(P.ErrorPct, 2, true) + " % of span, " +
         (P.Pass ? "pass" : "FAIL");
}

std::string OptionalPct(const std::optional<double>& Value) {
  return Value ? Fixed(*Value, 2) + " %" : "-";
}

// After a load is on, readings start only once the procedure's dwell is over.
void Dwell(const TCliOptions& Opt, TWatch& Watch) {
  const double s = Opt.DwellS.value_or(0);
  if (s > 0) Watch.Wait(TClock::now() + std::chrono::milliseconds(std::llround(s * 1000)));
}

// The procedure's preload: to the rows' full load and back to their first, so many times,
// before the first reading.
void Preload(const TCliOptions& Opt, TConsole& Con, const std::vector<TRow>& Rows,
             TLoadBringer& Loads, TWatch& Watch) {
  const long cycles = Opt.PreloadCycles.value_or(0);
  if (cycles <= 0 || Rows.empty()) return;
  size_t full = 0;
  for (size_t i = 1; i < Rows.size(); ++i) {
    if (std::fabs(Rows[i].LoadTf) > std::fabs(Rows[full].LoadTf)) full = i;
  }
  for (long c = 1; c <= cycles; ++c) {
    const std::string of = "preload " + std::to_string(c) + " of " + std::to_string(cycles);
    if (!Opt.Json) Con.Print(of + ": full load " + FormatFixed2(Rows[full].LoadTf) + " tf");
    Loads.Bring(
        {static_cast<int>(full), Rows[full].LoadTf, Rows[full].CurrentMa, of + ", full load"});
    Dwell(Opt, Watch);
    Loads.Bring({0, Rows[0].LoadTf, Rows[0].CurrentMa, of + ", back"});
    Dwell(Opt, Watch);
  }
}

// Currents in records: to 0.1 uA, written as short as they read back.
double Round4(double Ma) {
  const double r = std::round(Ma * 10000.0) / 10000.0;
  return r == 0 ? 0.0 : r;
}

}  // namespace

std::unique_ptr<TReferenceMeter> OpenReferenceMeter(const std::string& Address,
                                                    const std::string& Command,
                                                    std::chrono::milliseconds Timeout,
                                                    const journal::TJson& Register, TConsole& Con) {
  if (Address.empty() && Command.empty()) return nullptr;
  meter::TMeterSource source;
  std::string error;
  if (!Command.empty()) {
    source = meter::CommandMeterSource(Command);
  } else if (!meter::ParseMeterAddress(Address, source, error)) {
    throw TCliError(kExitUsage, error);
  }
  meter::TMeterOptions options;
  options.Timeout = Timeout;
  auto ref = std::make_unique<TReferenceMeter>();
  ref->Meter = meter::OpenMeter(source, options, error);
  if (!ref->Meter) throw TCliError(kExitNoDevice, error + "; the transmitter was not touched");
  meter::TMeterIdentity id;
  if (!ref->Meter->Identify(id, error)) {
    throw TCliError(kExitNoDevice, error + "; the transmitter was not touched");
  }
  const cal::TMeterMatch match = cal::MatchMeter(id, Register);
  if (!match.Registered) Con.Error("warning: " + match.Warning);
  ref->Record = cal::MeterRecordJson(id, source.Describe(), match);
  return ref;
}

TSteadyRule SteadyRuleOf(const TCliOptions& Opt) {
  TSteadyRule rule =
      Opt.Command == TCommand::Calibrate ? cal::DefaultCodeRule() : cal::DefaultCurrentRule();
  if (Opt.Readings) rule.Count = static_cast<int>(*Opt.Readings);
  if (Opt.Spread) rule.Spread = *Opt.Spread;
  if (Opt.SettleTimeoutS) {
    rule.Timeout = std::chrono::milliseconds(std::llround(*Opt.SettleTimeoutS * 1000));
  }
  if (Opt.SteadyIntervalMs) rule.Interval = std::chrono::milliseconds(*Opt.SteadyIntervalMs);
  return rule;
}

std::string RowsFileText(const std::vector<TRow>& Rows) {
  std::string text = "load_tf,current_ma,input_code\n";
  for (const TRow& row : Rows) {
    text += FormatNumber(row.LoadTf) + "," + FormatNumber(row.CurrentMa) + "," +
            (row.Ticked() ? std::to_string(row.InputCode) : std::string()) + "\n";
  }
  return text;
}

void RunCalibrate(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
                  std::vector<TRow> Rows, TLoadBringer& Loads, TWholeFile* Captured,
                  journal::TJournalRecord& Rec, TReferenceMeter* Meter) {
  const TSteadyRule rule = SteadyRuleOf(Opt);
  TWatch watch{Session.Sink(), Session.LinkLostAtStart(),
               "interrupted; nothing was written, the transmitter's table is as it was"};
  const int count = static_cast<int>(Rows.size());
  Rec.Context["procedure"] = cal::ProcedureJson(ProcedureOf(Opt));
  Preload(Opt, Con, Rows, Loads, watch);
  cal::TCaptureSession capture(std::move(Rows));
  TJson loopReadings = TJson::array();
  for (; !capture.Done();) {
    const int i = capture.Current();
    const TRow& row = capture.CurrentRow();
    const TLoadStep step{i, row.LoadTf, row.CurrentMa,
                         "row " + std::to_string(i) + " of 0.." + std::to_string(count - 1)};
    const std::string name = "row " + std::to_string(i) + " (" + FormatFixed2(row.LoadTf) +
                             " tf, " + FormatFixed2(row.CurrentMa) + " mA)";
    if (Loads.Bring(step) == TLoadOutcome::Skipped) {
      if (!Opt.Json) Con.Print(name + ": skipped, not ticked");
      capture.Skip();
      continue;
    }
    Dwell(Opt, watch);
    capture.Capture(SteadyInputCode(Session, rule, watch, step));
    std::string loop;
    if (Meter) {
      const double ma = SteadyMeterMa(*Meter->Meter, cal::DefaultCurrentRule(), watch, step);
      loopReadings.push_back({{"row", i}, {"loop_ma", Round4(ma)}});
      loop = ", loop " + Fixed(ma, 3) + " mA";
    }
    if (!Opt.Json) {
      Con.Print(name + ": input code " + std::to_string(capture.Rows()[i].InputCode) + loop);
    }
  }
  if (Meter) {
    Rec.Context["instruments"].push_back(Meter->Record);
    Rec.Context["loop_before"] = loopReadings;
  }
  Rows = capture.Rows();
  // The journal keeps the rows as captured, whatever happens next.
  Rec.Rows = capture.RecordRows();
  if (!capture.AnyCaptured()) {
    throw TCliError(kExitUsage,
                    "every row was skipped; nothing was written, the transmitter's table is as "
                    "it was");
  }
  // Codes that did not follow the load make a wrong table that nothing would show.
  if (const cal::TCaptureVerdict v = cal::CheckCapture(Rows); !v.Ok) {
    throw TCliError(kExitRefused,
                    v.Message + "; nothing was written, the transmitter's table is as it was");
  }
  // The captured rows are kept before the write, so that a refused write loses no capture.
  if (Captured) {
    const std::string text = RowsFileText(Rows);
    CheckWritten(Opt.Output,
                 Captured->Commit(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }
  // The last moment at which Ctrl-C leaves the transmitter as it was: a transfer that has
  // begun runs to its end.
  watch.Wait(TClock::now());
  const TWriteReport report = WriteRowsTable(Opt, Con, Session, Rows, Rec);
  if (Opt.Json) {
    TJson rows = TJson::array();
    for (int i = 0; i < count; ++i) rows.push_back(RowJson(Rows[static_cast<size_t>(i)], i));
    TJson json = {{"rows", rows}, {"written", true}};
    AddWrittenJson(json, report);
    if (Captured) json["captured"] = Opt.Output;
    Con.Print(JsonLine(json, FormatNumber));
  } else {
    Con.Print(WrittenText(report) + (Captured ? "; captured rows in " + Opt.Output : ""));
  }
}

void RunVerify(const TCliOptions& Opt, TConsole& Con, TDeviceSession& Session,
               const std::vector<TRow>& Rows, TLoadBringer& Loads, journal::TJournalRecord& Rec,
               TReferenceMeter* Meter) {
  const TSteadyRule rule = SteadyRuleOf(Opt);
  TWatch watch{Session.Sink(), Session.LinkLostAtStart(), "interrupted; no verdict"};
  const int cycles = static_cast<int>(Opt.Cycles);
  const double tolerance = Opt.TolerancePct.value_or(0);
  cal::TVerifySession run(Rows, cycles, tolerance,
                          Opt.AsFound ? cal::TVerifyRun::AsFound : cal::TVerifyRun::AsLeft);
  std::vector<double> transmitterMa;
  Rec.Context["procedure"] = cal::ProcedureJson(ProcedureOf(Opt));
  Preload(Opt, Con, Rows, Loads, watch);
  while (!run.Done()) {
    const cal::TVerifyStep s = run.Current();
    const TRow& row = Rows[static_cast<size_t>(s.Row)];
    std::string where = "row " + std::to_string(s.Row) + " " + cal::DirectionName(s.Direction);
    if (cycles > 1) where = "cycle " + std::to_string(s.Cycle) + ", " + where;
    const TLoadStep step{s.Row, row.LoadTf, row.CurrentMa, where};
    Loads.Bring(step);
    Dwell(Opt, watch);
    // The transmitter's own value first: once it is steady the output is too, and the meter
    // then reads the loop.
    const double own = SteadyCurrentMa(rule, Opt.Mode24, watch, step);
    transmitterMa.push_back(own);
    const TVerifyPoint point =
        run.Record(Meter ? SteadyMeterMa(*Meter->Meter, rule, watch, step) : own);
    if (!Opt.Json) {
      Con.Print(PointLine(point, cycles) +
                (Meter ? "; transmitter " + Fixed(own, 3) + " mA" : std::string()));
    }
  }
  const cal::TVerifyResult r = run.Result();
  const char* runName = cal::RunName(run.Run());
  // What the readings are: the meter's, with the transmitter's own beside them, or the
  // transmitter's own alone.
  const TJson json =
      cal::VerificationRecordJson(r, run.Run(), transmitterMa, Meter ? &Meter->Record : nullptr);
  if (Meter) Rec.Context["instruments"].push_back(Meter->Record);
  // A run that reached its verdict, passed or failed, is a result to keep.
  Rec.Verification = json;
  Rec.Done = true;
  if (Opt.Json) {
    Con.Print(JsonLine(json, FormatNumber));
  } else {
    Con.Print(std::string(runName) + ": " + (r.Pass ? "pass" : "FAIL") + " (tolerance " +
              FormatNumber(tolerance) + " % of a " + FormatFixed2(r.SpanMa) +
              " mA span); largest error " + Fixed(r.LargestErrorPct, 2, true) + " %, hysteresis " +
              OptionalPct(r.HysteresisPct) + ", repeatability " + OptionalPct(r.RepeatabilityPct));
  }
  if (const TVerifyPoint* failed = r.FirstFailure()) {
    throw TCliError(kExitRefused, "verification failed at " + cal::PointName(*failed, cycles) +
                                      ": error " + Fixed(failed->ErrorPct, 2, true) +
                                      " % of span, tolerance " + FormatNumber(tolerance) + " %");
  }
}

}  // namespace qvcal::cli
