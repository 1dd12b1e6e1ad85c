/*
 * Scores a verification run: readings taken at each row going up and then coming down, over one or
 * more cycles, against each row's expected current as a percentage of span. EvaluateVerification
 * gives each point a pass or fail, and gives the run its largest error, hysteresis and
 * repeatability. VerificationJson and VerificationRecordJson turn a result into journal JSON.
 * TVerifySession walks the step order from VerifySteps, stores one reading per Record, and
 * re-evaluates all readings for Result.
 */
#include "cal/verification.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>

#include "cal/reference_meter.h"

namespace qvcal::cal {

namespace {

std::string Fixed2(double Value) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, 2);
  // A non-finite value gives "nan", whatever to_chars wrote.
  if (res.ec != std::errc() || !std::isfinite(Value)) return "nan";
  return std::string(buf, res.ptr);
}

// Figures written as short as they read back: 12.0001, not 12.000099999999.
double Round(double Value, int Decimals) {
  const double scale = std::pow(10.0, Decimals);
  const double r = std::round(Value * scale) / scale;
  // Negative zero is folded to 0: -0.00004 at 3 decimals rounds to -0.0 and is written as 0.
  return r == 0 ? 0.0 : r;
}

journal::TJson OptionalPctJson(const std::optional<double>& Value) {
  // An absent figure becomes JSON null.
  return Value ? journal::TJson(Round(*Value, 3)) : journal::TJson(nullptr);
}

}  // namespace

const char* DirectionName(TDirection Direction) {
  return Direction == TDirection::Up ? "up" : "down";
}

std::vector<TVerifyStep> VerifySteps(int RowCount, int Cycles) {
  std::vector<TVerifyStep> steps;
  for (int cycle = 1; cycle <= Cycles; ++cycle) {
    for (int row = 0; row < RowCount; ++row) steps.push_back({cycle, TDirection::Up, row});
    // The down leg starts one row below the top, so the top row is read once per cycle. Three rows
    // over two cycles give 0,1,2,1,0 twice, which is 10 steps.
    for (int row = RowCount - 2; row >= 0; --row) steps.push_back({cycle, TDirection::Down, row});
  }
  return steps;
}

double RowsSpanMa(const std::vector<TRow>& Rows) {
  // The span runs from the first row to the last, taken as an absolute value; fewer than two rows
  // give 0.
  if (Rows.size() < 2) return 0;
  return std::fabs(Rows.back().CurrentMa - Rows.front().CurrentMa);
}

const TVerifyPoint* TVerifyResult::FirstFailure() const {
  for (const auto& p : Points) {
    if (!p.Pass) return &p;
  }
  return nullptr;
}

TVerifyResult EvaluateVerification(const std::vector<TRow>& Rows,
                                   const std::vector<TVerifyStep>& Steps,
                                   const std::vector<double>& ReadingsMa, double TolerancePct,
                                   int Cycles) {
  TVerifyResult r;
  r.SpanMa = RowsSpanMa(Rows);
  r.TolerancePct = TolerancePct;
  r.Cycles = Cycles;
  // A zero span falls back to 1 mA, so the percentages stay finite; they then read as a percentage
  // of 1 mA.
  const double span = r.SpanMa > 0 ? r.SpanMa : 1;
  const auto pct = [span](double Ma) { return Ma / span * 100.0; };

  // (row, cycle) -> (up, down) readings; (row, direction) -> readings over the cycles.
  std::map<std::pair<int, int>, std::pair<std::optional<double>, std::optional<double>>> turns;
  std::map<std::pair<int, int>, std::vector<double>> repeats;
  // Only as many points as both the steps and the readings have are evaluated, so a partial run
  // scores the readings taken so far.
  for (size_t i = 0; i < Steps.size() && i < ReadingsMa.size(); ++i) {
    const TVerifyStep& s = Steps[i];
    TVerifyPoint p;
    p.Step = s;
    p.LoadTf = Rows[s.Row].LoadTf;
    p.ExpectedMa = Rows[s.Row].CurrentMa;
    p.ReadMa = ReadingsMa[i];
    p.ErrorMa = p.ReadMa - p.ExpectedMa;
    p.ErrorPct = pct(p.ErrorMa);
    // A hair of slack: a reading exactly at the tolerance passes whatever the rounding.
    p.Pass = std::fabs(p.ErrorPct) <= TolerancePct + 1e-9;
    r.Pass = r.Pass && p.Pass;
    // The sign of the worst error is kept: -0.4 replaces +0.3.
    if (std::fabs(p.ErrorPct) > std::fabs(r.LargestErrorPct)) r.LargestErrorPct = p.ErrorPct;
    auto& turn = turns[{s.Row, s.Cycle}];
    (s.Direction == TDirection::Up ? turn.first : turn.second) = p.ReadMa;
    repeats[{s.Row, static_cast<int>(s.Direction)}].push_back(p.ReadMa);
    r.Points.push_back(p);
  }
  // Each row-and-cycle pair that has both an up and a down reading gives its difference. The top
  // row only has an up reading and never contributes. Without any pair, hysteresis stays empty.
  for (const auto& [key, turn] : turns) {
    if (!turn.first || !turn.second) continue;
    const double h = pct(std::fabs(*turn.first - *turn.second));
    r.HysteresisPct = std::max(r.HysteresisPct.value_or(0), h);
  }
  // Repeatability is the spread of one row and direction across cycles. For example, 12.00 and
  // 12.02 mA on a 16 mA span give 0.125%.
  if (Cycles > 1) {
    for (const auto& [key, values] : repeats) {
      if (values.size() < 2) continue;
      const auto [low, high] = std::minmax_element(values.begin(), values.end());
      r.RepeatabilityPct = std::max(r.RepeatabilityPct.value_or(0), pct(*high - *low));
    }
  }
  return r;
}

std::string PointName(const TVerifyPoint& Point, int Cycles) {
  std::string s = "row " + std::to_string(Point.Step.Row) + " (" + Fixed2(Point.LoadTf) + " tf, " +
                  Fixed2(Point.ExpectedMa) + " mA), ";
  // The cycle number is named only when there is more than one cycle.
  if (Cycles > 1) s += "cycle " + std::to_string(Point.Step.Cycle) + " ";
  return s + DirectionName(Point.Step.Direction);
}

const char* RunName(TVerifyRun Run) {
  return Run == TVerifyRun::AsFound ? "as-found" : "as-left";
}

journal::TJson VerificationJson(const TVerifyResult& R, TVerifyRun Run) {
  journal::TJson points = journal::TJson::array();
  for (const TVerifyPoint& p : R.Points) {
    points.push_back({{"cycle", p.Step.Cycle},
                      {"direction", DirectionName(p.Step.Direction)},
                      {"row", p.Step.Row},
                      {"load_tf", p.LoadTf},
                      {"expected_ma", p.ExpectedMa},
                      {"read_ma", Round(p.ReadMa, 4)},
                      {"error_ma", Round(p.ErrorMa, 4)},
                      {"error_pct", Round(p.ErrorPct, 3)},
                      {"pass", p.Pass}});
  }
  return {{"run", RunName(Run)},
          {"tolerance_pct", R.TolerancePct},
          {"span_ma", R.SpanMa},
          {"cycles", R.Cycles},
          {"points", points},
          {"largest_error_pct", Round(R.LargestErrorPct, 3)},
          {"hysteresis_pct", OptionalPctJson(R.HysteresisPct)},
          {"repeatability_pct", OptionalPctJson(R.RepeatabilityPct)},
          {"pass", R.Pass}};
}

journal::TJson VerificationRecordJson(const TVerifyResult& Result, TVerifyRun Run,
                                      const std::vector<double>& TransmitterMa,
                                      const journal::TJson* Meter) {
  journal::TJson json = VerificationJson(Result, Run);
  // Transmitter currents are added to as many points as both lists cover.
  for (size_t i = 0; i < json["points"].size() && i < TransmitterMa.size(); ++i) {
    json["points"][i]["transmitter_ma"] = Round(TransmitterMa[i], 4);
  }
  // The verdict stays the last field, where scripts find it.
  const journal::TJson pass = json["pass"];
  json.erase("pass");
  json["reference"] = ReadingsReferenceJson(Meter);
  json["pass"] = pass;
  return json;
}

TVerifySession::TVerifySession(std::vector<TRow> Rows, int Cycles, double TolerancePct,
                               TVerifyRun Run)
    : Rows_(std::move(Rows)), Cycles_(Cycles), Tolerance(TolerancePct), Run_(Run) {
  // The negated comparison also rejects a NaN span.
  if (Rows_.size() < static_cast<size_t>(kMinRows) || Cycles_ < 1 || !(RowsSpanMa(Rows_) > 0)) {
    throw std::invalid_argument("a verification needs two rows or more, a span and a cycle");
  }
  Steps_ = VerifySteps(static_cast<int>(Rows_.size()), Cycles_);
}

TVerifyPoint TVerifySession::Record(double ReadMa) {
  // Once every step has its reading, a further Record throws.
  if (Done()) throw std::logic_error("the verification has every reading");
  const TVerifyStep step = Current();
  Readings.push_back(ReadMa);
  // Only this step is evaluated, so the returned point is judged alone; hysteresis and
  // repeatability need Result.
  return EvaluateVerification(Rows_, {step}, {ReadMa}, Tolerance, Cycles_).Points.front();
}

TVerifyResult TVerifySession::Result() const {
  // All readings so far are re-evaluated on each call, so Result works in the middle of a run.
  return EvaluateVerification(Rows_, Steps_, Readings, Tolerance, Cycles_);
}

}  // namespace qvcal::cal
