#include "cli/guided_commands.h"

#include <charconv>
#include <cmath>

#include "cli/cli_error.h"
#include "cli/device_commands.h"
#include "cli/device_session.h"
#include "cli/file_io.h"
#include "cli/table_commands.h"
#include "cli/verification.h"
#include "qv2/qv2_dev.h"
#include "qv2_1/qv2_1_dev.h"

namespace qvcal::cli {

namespace {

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
  throw TCliError(kExitRefused,
                  Step.Where + " (" + FormatFixed2(Step.LoadTf) + " tf): the " + What +
                      " did not settle within " + FormatNumber(Rule.Timeout.count() / 1000.0) +
                      " s (" + std::to_string(Rule.Count) + " readings within " +
                      FormatNumber(Rule.Spread) + "; last readings: " +
                      Readings(Recent, Decimals) + ")");
}

// The input code once it is steady: read every Interval until the last Count readings lie
// within Spread; their mean, rounded.
int SteadyInputCode(TDeviceSession& Session, const TSteadyRule& Rule, TWatch& Watch,
                    const TLoadStep& Step) {
  TSteadyTracker tracker(Rule);
  const auto deadline = TClock::now() + Rule.Timeout;
  bool answered = false;
  for (;;) {
    const int code = Session.Family() == 1 ? Session.Dev2()->ReadInputCode()
                                           : Session.Dev2_1()->ReadInputCode();
    answered = answered || code >= 0;
    // The window takes 0 for a failed read, as it does a read without an answer.
    if (code > 0 && tracker.Add(code)) {
      return static_cast<int>(std::lround(tracker.Value()));
    }
    if (code <= 0) tracker.Break();
    const auto now = TClock::now();
    if (now >= deadline) {
      if (!answered) throw TCliError(kExitNoDevice, "the transmitter did not answer (input code)");
      NotSteady(Step, Rule, "input code", tracker.Recent(), 0);
    }
    Watch.Wait(std::min(now + Rule.Interval, deadline));
  }
}

// The output current once it is steady: the live values of the poll job, one every Interval
// (the latest one when it is due), until the last Count lie within Spread; their mean.
double SteadyCurrentMa(const TSteadyRule& Rule, bool Mode24, TWatch& Watch,
                       const TLoadStep& Step) {
  // What came before the load was brought on says nothing about it.
  Watch.Wait(TClock::now(), [](TCliSink::TState& S) {
    S.Readings.clear();
    return true;
  });
  TSteadyTracker tracker(Rule);
  const auto deadline = TClock::now() + Rule.Timeout;
  auto due = TClock::now();
  for (;;) {
    Watch.Wait(std::min(due, deadline));
    TReading reading;
    const bool got = Watch.Wait(deadline, [&](TCliSink::TState& S) {
      if (S.Readings.empty()) return false;
      reading = S.Readings.back();
      S.Readings.clear();
      return true;
    });
    if (!got) {
      if (tracker.Recent().empty()) {
        throw TCliError(kExitNoDevice, "no reading from the transmitter in time");
      }
      NotSteady(Step, Rule, "output current", tracker.Recent(), 3);
    }
    // The window ignores a negative output code.
    if (reading.Msg == WM_RAW_VALUE && reading.Value < 0) {
      tracker.Break();
    } else if (tracker.Add(ReadingToMa(reading, Mode24))) {
      return tracker.Value();
    }
    if (TClock::now() >= deadline) NotSteady(Step, Rule, "output current", tracker.Recent(), 3);
    due = TClock::now() + Rule.Interval;
  }
}

// JSON figures: currents to 4 decimals (0.1 µA), percentages to 3, written as short as they
// read back.
double Round(double Value, int Decimals) {
  const double scale = std::pow(10.0, Decimals);
  const double r = std::round(Value * scale) / scale;
  return r == 0 ? 0.0 : r;
}

TJson RowJson(const TRow& Row, int Index) {
  TJson json = {{"row", Index}, {"load_tf", Row.LoadTf}, {"current_ma", Row.CurrentMa}};
  json["input_code"] = Row.Ticked() ? TJson(Row.InputCode) : TJson(nullptr);
  return json;
}

TJson PointJson(const TVerifyPoint& P) {
  return {{"cycle", P.Step.Cycle},
          {"direction", DirectionName(P.Step.Direction)},
          {"row", P.Step.Row},
          {"load_tf", P.LoadTf},
          {"expected_ma", P.ExpectedMa},
          {"read_ma", Round(P.ReadMa, 4)},
          {"error_ma", Round(P.ErrorMa, 4)},
          {"error_pct", Round(P.ErrorPct, 3)},
          {"pass", P.Pass}};
}

std::string PointLine(const TVerifyPoint& P, int Cycles) {
  return PointName(P, Cycles) + ": " + Fixed(P.ReadMa, 3) + " mA, error " +
         Fixed(P.ErrorMa, 3, true) + " mA " + Fixed(P.ErrorPct, 2, true) + " % of span, " +
         (P.Pass ? "pass" : "FAIL");
}

std::string OptionalPct(const std::optional<double>& Value) {
  return Value ? Fixed(*Value, 2) + " %" : "-";
}

TJson OptionalPctJson(const std::optional<double>& Value) {
  return Value ? TJson(Round(*Value, 3)) : TJson(nullptr);
}

}  // namespace

TSteadyRule SteadyRuleOf(const TCliOptions& Opt) {
  TSteadyRule rule = Opt.Command == TCommand::Calibrate ? DefaultCodeRule() : DefaultCurrentRule();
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
                  journal::TJournalRecord& Rec) {
  const TSteadyRule rule = SteadyRuleOf(Opt);
  TWatch watch{Session.Sink(), Session.LinkLostAtStart(),
               "interrupted; nothing was written, the transmitter's table is as it was"};
  const int count = static_cast<int>(Rows.size());
  for (TRow& row : Rows) row.InputCode = -1;
  for (int i = 0; i < count; ++i) {
    TRow& row = Rows[static_cast<size_t>(i)];
    const TLoadStep step{i, row.LoadTf, row.CurrentMa,
                         "row " + std::to_string(i) + " of 0.." + std::to_string(count - 1)};
    const std::string name = "row " + std::to_string(i) + " (" + FormatFixed2(row.LoadTf) +
                             " tf, " + FormatFixed2(row.CurrentMa) + " mA)";
    if (Loads.Bring(step) == TLoadOutcome::Skipped) {
      if (!Opt.Json) Con.Print(name + ": skipped, not ticked");
      continue;
    }
    row.InputCode = SteadyInputCode(Session, rule, watch, step);
    if (!Opt.Json) Con.Print(name + ": input code " + std::to_string(row.InputCode));
  }
  // The journal keeps the rows as captured, whatever happens next.
  Rec.Rows.clear();
  for (const TRow& row : Rows) {
    Rec.Rows.push_back({row.LoadTf, row.CurrentMa, row.Ticked() ? row.InputCode : 0, row.Ticked()});
  }
  bool anyTicked = false;
  for (const TRow& row : Rows) anyTicked = anyTicked || row.Ticked();
  if (!anyTicked) {
    throw TCliError(kExitUsage,
                    "every row was skipped; nothing was written, the transmitter's table is as "
                    "it was");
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
               const std::vector<TRow>& Rows, TLoadBringer& Loads,
               journal::TJournalRecord& Rec) {
  const TSteadyRule rule = SteadyRuleOf(Opt);
  TWatch watch{Session.Sink(), Session.LinkLostAtStart(), "interrupted; no verdict"};
  const int cycles = static_cast<int>(Opt.Cycles);
  const double tolerance = Opt.TolerancePct.value_or(0);
  const std::vector<TVerifyStep> steps = VerifySteps(static_cast<int>(Rows.size()), cycles);
  std::vector<double> read;
  for (const TVerifyStep& s : steps) {
    const TRow& row = Rows[static_cast<size_t>(s.Row)];
    std::string where = "row " + std::to_string(s.Row) + " " + DirectionName(s.Direction);
    if (cycles > 1) where = "cycle " + std::to_string(s.Cycle) + ", " + where;
    Loads.Bring(TLoadStep{s.Row, row.LoadTf, row.CurrentMa, where});
    read.push_back(SteadyCurrentMa(rule, Opt.Mode24, watch, TLoadStep{s.Row, row.LoadTf,
                                                                        row.CurrentMa, where}));
    if (!Opt.Json) {
      const TVerifyResult one = EvaluateVerification(
          Rows, {s}, {read.back()}, tolerance, cycles);
      Con.Print(PointLine(one.Points.front(), cycles));
    }
  }
  const TVerifyResult r = EvaluateVerification(Rows, steps, read, tolerance, cycles);
  const char* run = Opt.AsFound ? "as-found" : "as-left";
  TJson points = TJson::array();
  for (const auto& p : r.Points) points.push_back(PointJson(p));
  const TJson json = {{"run", run},
                      {"tolerance_pct", tolerance},
                      {"span_ma", r.SpanMa},
                      {"cycles", cycles},
                      {"points", points},
                      {"largest_error_pct", Round(r.LargestErrorPct, 3)},
                      {"hysteresis_pct", OptionalPctJson(r.HysteresisPct)},
                      {"repeatability_pct", OptionalPctJson(r.RepeatabilityPct)},
                      {"pass", r.Pass}};
  // A run that reached its verdict, passed or failed, is a result to keep.
  Rec.Verification = json;
  Rec.Done = true;
  if (Opt.Json) {
    Con.Print(JsonLine(json, FormatNumber));
  } else {
    Con.Print(std::string(run) + ": " + (r.Pass ? "pass" : "FAIL") + " (tolerance " +
              FormatNumber(tolerance) + " % of a " + FormatFixed2(r.SpanMa) +
              " mA span); largest error " + Fixed(r.LargestErrorPct, 2, true) +
              " %, hysteresis " + OptionalPct(r.HysteresisPct) + ", repeatability " +
              OptionalPct(r.RepeatabilityPct));
  }
  if (const TVerifyPoint* failed = r.FirstFailure()) {
    throw TCliError(kExitRefused, "verification failed at " + PointName(*failed, cycles) +
                                      ": error " + Fixed(failed->ErrorPct, 2, true) +
                                      " % of span, tolerance " + FormatNumber(tolerance) + " %");
  }
}

}  // namespace qvcal::cli
