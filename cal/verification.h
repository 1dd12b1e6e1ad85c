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

#include "cal/row.h"
#include "journal/journal_record.h"

namespace qvcal::cal {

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

// Which run a verification is: before an adjustment (as found) or after it (as left).
enum class TVerifyRun { AsFound, AsLeft };
const char* RunName(TVerifyRun Run);  // "as-found", "as-left"

// The figures of a run as they are recorded ("verification" of a journal record, read by the
// report): currents to 4 decimals (0.1 uA), percentages to 3.
journal::TJson VerificationJson(const TVerifyResult& Result, TVerifyRun Run);

// The figures as the journal records a run: VerificationJson, each point with the transmitter's
// own value beside the reading (TransmitterMa, one per point), what the readings are (the
// meter's, Meter its record, or the transmitter's own: Meter null), the verdict last.
journal::TJson VerificationRecordJson(const TVerifyResult& Result, TVerifyRun Run,
                                      const std::vector<double>& TransmitterMa,
                                      const journal::TJson* Meter);

// One verification run, step by step, for a front end that brings each load on and reads the
// steady current in its own way: Current() is the step to do next; Record() takes its reading.
class TVerifySession {
 public:
  // Rows: at least two (the span is the rows' own and must be above 0); Cycles >= 1.
  TVerifySession(std::vector<TRow> Rows, int Cycles, double TolerancePct, TVerifyRun Run);

  const std::vector<TRow>& Rows() const { return Rows_; }
  const std::vector<TVerifyStep>& Steps() const { return Steps_; }
  int Cycles() const { return Cycles_; }
  double TolerancePct() const { return Tolerance; }
  TVerifyRun Run() const { return Run_; }

  bool Done() const { return Readings.size() >= Steps_.size(); }
  // The step to do next; only while !Done().
  const TVerifyStep& Current() const { return Steps_[Readings.size()]; }
  size_t StepIndex() const { return Readings.size(); }
  // The reading of the current step; returns its point, judged.
  TVerifyPoint Record(double ReadMa);
  // The figures of the readings so far (all of them once Done()).
  TVerifyResult Result() const;

 private:
  std::vector<TRow> Rows_;
  int Cycles_;
  double Tolerance;
  TVerifyRun Run_;
  std::vector<TVerifyStep> Steps_;
  std::vector<double> Readings;
};

}  // namespace qvcal::cal
