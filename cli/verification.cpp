/*
 * Turns a verification run's readings into its figures. VerifySteps fixes the order in which
 * readings are taken, and EvaluateVerification pairs ReadingsMa[i] with Steps[i], scoring each
 * against its row's current in percent of the rows' span. Up and down readings of one row in one
 * cycle give the hysteresis; one row's readings in one direction over the cycles give the
 * repeatability.
 */
#include "cli/verification.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "cli/console.h"

namespace qvcal::cli {

const char* DirectionName(TDirection Direction) {
  return Direction == TDirection::Up ? "up" : "down";
}

std::vector<TVerifyStep> VerifySteps(int RowCount, int Cycles) {
  std::vector<TVerifyStep> steps;
  for (int cycle = 1; cycle <= Cycles; ++cycle) {
    for (int row = 0; row < RowCount; ++row) steps.push_back({cycle, TDirection::Up, row});
    // For example, 3 rows and 2 cycles give up 0,1,2 then down 1,0 per cycle, 10 steps in all; one
    // row gives no down steps, and zero rows give no steps.
    for (int row = RowCount - 2; row >= 0; --row) steps.push_back({cycle, TDirection::Down, row});
  }
  return steps;
}

double RowsSpanMa(const std::vector<TRow>& Rows) {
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
  // A zero span falls back to 1, so pct returns mA times 100 instead of dividing by zero.
  const double span = r.SpanMa > 0 ? r.SpanMa : 1;
  const auto pct = [span](double Ma) { return Ma / span * 100.0; };

  // (row, cycle) -> (up, down) readings; (row, direction) -> readings over the cycles.
  std::map<std::pair<int, int>, std::pair<std::optional<double>, std::optional<double>>> turns;
  std::map<std::pair<int, int>, std::vector<double>> repeats;
  // Extra steps or extra readings are ignored; each step's Row must index Rows.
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
    // The strict comparison keeps the first of equal sizes: errors of +0.5 then -0.5 leave +0.5.
    if (std::fabs(p.ErrorPct) > std::fabs(r.LargestErrorPct)) r.LargestErrorPct = p.ErrorPct;
    auto& turn = turns[{s.Row, s.Cycle}];
    (s.Direction == TDirection::Up ? turn.first : turn.second) = p.ReadMa;
    repeats[{s.Row, static_cast<int>(s.Direction)}].push_back(p.ReadMa);
    r.Points.push_back(p);
  }
  for (const auto& [key, turn] : turns) {
    // The top row has only an up reading, so it never counts; with no complete pair HysteresisPct
    // stays empty.
    if (!turn.first || !turn.second) continue;
    const double h = pct(std::fabs(*turn.first - *turn.second));
    r.HysteresisPct = std::max(r.HysteresisPct.value_or(0), h);
  }
  if (Cycles > 1) {
    for (const auto& [key, values] : repeats) {
      // A key can hold one value when the readings stop before the last cycle.
      if (values.size() < 2) continue;
      const auto [low, high] = std::minmax_element(values.begin(), values.end());
      r.RepeatabilityPct = std::max(r.RepeatabilityPct.value_or(0), pct(*high - *low));
    }
  }
  return r;
}

std::string PointName(const TVerifyPoint& Point, int Cycles) {
  std::string s = "row " + std::to_string(Point.Step.Row) + " (" + FormatFixed2(Point.LoadTf) +
                  " tf, " + FormatFixed2(Point.ExpectedMa) + " mA), ";
  if (Cycles > 1) s += "cycle " + std::to_string(Point.Step.Cycle) + " ";
  return s + DirectionName(Point.Step.Direction);
}

}  // namespace qvcal::cli
