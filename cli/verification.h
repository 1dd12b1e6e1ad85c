// The figures of a verification run (the standard transmitter test): the rows' currents are
// compared with the output currents read, up the rows and back down, for one or more cycles.
//
// Per reading: the error in mA (read minus the row's current) and in % of span, where the span
// is the rows' own (the last row's current minus row 0's, 16 mA for 4..20), and pass or fail
// against the tolerance (the error's size at most the tolerance, in % of span). Overall, in %
// of span: the largest error (by size, with its sign), the hysteresis (the largest difference
// between the up and the down reading of one row in one cycle) and, with several cycles, the
// repeatability (the largest spread of one row's readings in one direction over the cycles).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/rows_file.h"

namespace qvcal::cli {

enum class TDirection { Up, Down };
const char* DirectionName(TDirection Direction);  // "up", "down"

struct TVerifyStep {
  int Cycle = 1;  // 1..
  TDirection Direction = TDirection::Up;
  int Row = 0;
};

// Each cycle goes up rows 0..N-1 and back down rows N-2..0 (the top row is read once, on the
// way up, where the load turns).
std::vector<TVerifyStep> VerifySteps(int RowCount, int Cycles);

struct TVerifyPoint {
  TVerifyStep Step;
  double LoadTf = 0;
  double ExpectedMa = 0;
  double ReadMa = 0;
  double ErrorMa = 0;
  double ErrorPct = 0;
  bool Pass = false;
};

struct TVerifyResult {
  double SpanMa = 0;
  double TolerancePct = 0;
  int Cycles = 1;
  std::vector<TVerifyPoint> Points;
  double LargestErrorPct = 0;  // signed; 0 without points
  std::optional<double> HysteresisPct;
  std::optional<double> RepeatabilityPct;  // with two cycles or more
  bool Pass = true;
  // The first failing point, or none.
  const TVerifyPoint* FirstFailure() const;
};

// The rows' span in mA: |last row's current - row 0's current|.
double RowsSpanMa(const std::vector<TRow>& Rows);

// Readings[i] is the current read at Steps[i]. SpanMa must be above 0.
TVerifyResult EvaluateVerification(const std::vector<TRow>& Rows,
                                   const std::vector<TVerifyStep>& Steps,
                                   const std::vector<double>& ReadingsMa, double TolerancePct,
                                   int Cycles);

// "row 3 (5.00 tf, 12.00 mA), cycle 1 up"
std::string PointName(const TVerifyPoint& Point, int Cycles);

}  // namespace qvcal::cli
