/*
 * Collects from a calibration record the transfer curve, the ticked rows as marks, and the table
 * points converted to mA, skipping entries of the wrong kind. Table points are rounded to whole
 * input codes, and their outputs pass through the curve's OutputCodeMa; unreadable points are only
 * counted.
 */
#include "cal/report_data.h"

#include <cmath>
#include <optional>

namespace qvcal::cal {

namespace {

using journal::TJson;

// A value that is not a number reads as absent, the same as a missing key.
std::optional<double> NumberOf(const TJson& J, const char* Key) {
  const auto it = J.find(Key);
  if (it == J.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

}  // namespace

TReportData ReportDataOf(const TJson& Record) {
  TReportData d;
  d.Curve = CurveOfRecord(Record);
  if (!Record.is_object()) return d;
  const auto rows = Record.find("rows");
  if (rows != Record.end() && rows->is_array()) {
    for (const TJson& row : *rows) {
      if (!row.is_object()) continue;
      const auto ticked = row.find("ticked");
      // Only rows whose "ticked" is literally true count; a missing or non-boolean flag skips the
      // row.
      if (ticked == row.end() || !ticked->is_boolean() || !ticked->get<bool>()) continue;
      const auto code = NumberOf(row, "code");
      const auto ma = NumberOf(row, "current_ma");
      // An input code is a 16-bit reading; anything else is no capture.
      if (!code || !(*code >= 0 && *code <= 65535) || !ma) continue;
      d.Marks.push_back({*code, *ma});
    }
  }
  const auto points = Record.find("points");
  if (points != Record.end() && points->is_array()) {
    for (const TJson& p : *points) {
      if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) {
        ++d.UnreadablePoints;
        continue;
      }
      d.TablePoints.emplace_back(std::lround(p[0].get<double>()),
                                 d.Curve.OutputCodeMa(p[1].get<double>()));
    }
  }
  return d;
}

}  // namespace qvcal::cal
