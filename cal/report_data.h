// The adjustment a calibration record holds, as a report shows it: the table's transfer curve,
// the captured points (the ticked rows: input code under the load and the row's current) and
// the table's own points in mA. Front ends only lay them out (the certificate, qvctl plot).
#pragma once

#include <utility>
#include <vector>

#include "cal/transfer_curve.h"
#include "journal/journal_record.h"

namespace qvcal::cal {

struct TReportData {
  TTransferCurve Curve;
  std::vector<TCurveMark> Marks;  // the captured points
  // The table's own points: (input code, output in mA).
  std::vector<std::pair<long, double>> TablePoints;
  // Table points that could not be read (not a pair of numbers): left out, and counted so that
  // the report can say so.
  int UnreadablePoints = 0;
};

// Record: a calibration record with a whole table image. A row or point with a field of the
// wrong kind is left out; it costs nothing else.
TReportData ReportDataOf(const journal::TJson& Record);

}  // namespace qvcal::cal
