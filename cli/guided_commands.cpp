#include "cli/guided_commands.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <optional>

#include "cal/capture_check.h"
#include "cal/guided_capture.h"
#include "cal/reference_meter.h"
#include "cal/steady_point.h"
#include "cal/verification.h"
#include "cli/cli_error.h"
#include "cli/device_commands.h"
#include "cli/device_session.h"
#include "cli/file_io.h"
#include "cli/guided_setup.h"
#include "cli/table_commands.h"

namespace qvcal::cli {

namespace {

using cal::TSteadyRule;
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

// One point under its load, read by the calibration core's rule (cal/steady_point.h): the
// transmitter's own value until steady, then the meter's reading with a meter. Own: the
// transmitter's next reading (see cal::TPointSources); Answered: whether the transmitter gave
// any, for the message when nothing came.
cal::TSteadyPoint ReadPoint(const TSteadyRule& OwnRule, const char* OwnWhat, int OwnDecimals,
                            TReferenceMeter* Meter, const TSteadyRule& MeterRule,
                            const std::function<std::optional<double>(TClock::time_point)>& Own,
                            const bool& Answered, const char* NoAnswer, TWatch& Watch,
                            const TLoadStep& Step) {
  cal::TSteadyPoint point(OwnRule, Meter ? std::optional<TSteadyRule>(MeterRule) : std::nullopt,
                          TClock::now());
  cal::TPointSources sources;
  sources.Own = Own;
  if (Meter) {
    // A reading the meter could not give ends the run: a result without the reference is no
    // result.
    sources.Meter = [&] {
      const meter::TMeterReading r = Meter->Meter->ReadMa();
      if (!r.Ok) throw TCliError(kExitNoDevice, Step.Where + ": " + r.Error + "; no verdict");
      return r.Ma;
    };
  }
  sources.PauseUntil = [&](TClock::time_point Until) { Watch.Wait(Until); };
  if (cal::ReadSteadyPoint(point, sources) == cal::TSteadyPoint::TPhase::TimedOut) {
    if (point.TimedOutIn() == cal::TSteadyPoint::TPhase::Meter) {
      NotSteady(Step, point.Rule(), "meter's reading", point.Recent(), 4);
    }
    if (!Answered) throw TCliError(kExitNoDevice, NoAnswer);
    NotSteady(Step, point.Rule(), OwnWhat, point.Recent(), OwnDecimals);
  }
  return point;
}

// Calibrate's point: the input code, one request a reading (0 or none is a failed read).
cal::TSteadyPoint ReadCodePoint(TDeviceSession& Session, const TSteadyRule& Rule,
                                TReferenceMeter* Meter, TWatch& Watch, const TLoadStep& Step) {
  bool answered = false;
  const auto own = [&](TClock::time_point) -> std::optional<double> {
    const int code = Session.Transmitter()->ReadInputCode();
    answered = answered || code >= 0;
    return cal::IsFailedInputCode(code) ? std::nan("") : static_cast<double>(code);
  };
  return ReadPoint(Rule, "input code", 0, Meter, cal::DefaultCurrentRule(), own, answered,
                   "the transmitter did not answer (input code)", Watch, Step);
}

// Verify's point: the output current from the live values of the poll job, the latest one
// when a reading is due.
cal::TSteadyPoint ReadCurrentPoint(const TSteadyRule& Rule, bool Mode24, TReferenceMeter* Meter,
                                   TWatch& Watch, const TLoadStep& Step) {
  // What came before the load was brought on says nothing about it.
  Watch.Wait(TClock::now(), [](TCliSink::TState& S) {
    S.Readings.clear();
    return true;
  });
  bool answered = false;
  const auto own = [&](TClock::time_point Deadline) -> std::optional<double> {
    TReading reading;
    const bool got = Watch.Wait(Deadline, [&](TCliSink::TState& S) {
      if (S.Readings.empty()) return false;
      reading = S.Readings.back();
      S.Readings.clear();
      return true;
    });
    if (!got) return std::nullopt;
    answered = true;
    // The window ignores a negative output code.
    if (reading.Msg == WM_RAW_VALUE && reading.Value < 0) return std::nan("");
    return ReadingToMa(reading, Mode24);
  };
  return ReadPoint(Rule, "output current", 3, Meter, Rule, own, answered,
                   "no reading from the transmitter in time", Watch, Step);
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
    const cal::TSteadyPoint point = ReadCodePoint(Session, rule, Meter, watch, step);
    capture.Capture(point.OwnValue());
    std::string loop;
    if (Meter) {
      const double ma = point.ResultValue();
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
    const cal::TSteadyPoint reading = ReadCurrentPoint(rule, Opt.Mode24, Meter, watch, step);
    const double own = reading.OwnValue();
    transmitterMa.push_back(own);
    const TVerifyPoint point = run.Record(reading.ResultValue());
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
