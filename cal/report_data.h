// The figures of a calibration's report, taken from its journal record: the table's transfer
// curve, the tolerance that applies, the table's own output at each captured point with its
// error and verdict, and the table's points in mA. Front ends only lay them out (qvctl's HTML
// report, certificates).
#pragma once

#include <utility>
#include <vector>

#include "cal/transfer_curve.h"
#include "journal/journal_record.h"

namespace qvcal::cal {

// The table's output at one captured row, judged against the row's current.
struct TComputedPoint {
  int Row = 0;
  double LoadTf = 0;
  long InputCode = 0;
  double NominalMa = 0;
  double OutputMa = 0;
  double ErrorMa = 0;
  double ErrorPct = 0;  // of the curve's span
  bool Pass = false;
};

struct TReportData {
  TTransferCurve Curve;
  double TolerancePct = 0.1;  // of span
  std::vector<TComputedPoint> Computed;
  std::vector<TCurveMark> Marks;  // the captured points
  // The table's own points: (input code, output in mA).
  std::vector<std::pair<long, double>> TablePoints;
};

// The tolerance in % of span: the instruments file's "tolerance_pct_of_span" when it gives a
// number, else Default.
double ToleranceOf(const journal::TJson& Instruments, double Default);

// Record: a calibration record with a whole table image. A row or point with a field of the
// wrong kind is left out; it costs nothing else.
TReportData ReportDataOf(const journal::TJson& Record, double TolerancePct);

// A record's verification figures ("verification" object), or null.
const journal::TJson* VerificationOfRecord(const journal::TJson& Record);

}  // namespace qvcal::cal
