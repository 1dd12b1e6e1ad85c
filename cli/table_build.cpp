#include "cli/table_build.h"

#include <stdexcept>

#include "cal/point_check.h"
#include "qv2/qv2_table.h"
#include "qv2_1/qv2_1_table.h"

namespace qvcal::cli {

namespace {

// The window refuses ticks that cannot make a table before it sends anything: so does qvctl,
// which writes what the window would write from the same rows.
bool TickedRowsMakeATable(const std::vector<TRow>& Rows) {
  std::vector<TTickedPoint> points;
  for (const TRow& row : Rows) {
    if (row.Ticked()) points.push_back(TTickedPoint{row.InputCode, row.CurrentMa});
  }
  return PointsCanMakeTable(points);
}

}  // namespace

bool BuildTable1(qv2::TTable& Table, const std::vector<TRow>& Rows, bool Mode24,
                 std::string& Message) {
  Message = kPointsErrorText;
  if (!TickedRowsMakeATable(Rows)) return false;
  for (const TRow& row : Rows) {
    if (!row.Ticked()) continue;
    // The window hands the low 16 bits of its captured code to the table.
    if (!Table.AppendPoint(static_cast<uint16_t>(row.InputCode), Mode24, row.CurrentMa)) {
      return false;
    }
  }
  if (!Rows.front().Ticked() && !Table.PrependZeroPoint(Mode24)) return false;
  if (!Rows.back().Ticked() && !Table.AppendExtrapolatedPoint()) return false;
  if (!Table.BuildImage(Mode24)) return false;
  Message.clear();
  return true;
}

bool BuildTable2(qv2_1::TTable& Table, const std::vector<TRow>& Rows, bool FromImageWhenNoneTicked,
                 std::string& Message) {
  int ticked = 0;
  for (const TRow& row : Rows) ticked += row.Ticked() ? 1 : 0;
  if (ticked > qv2_1::kMaxTablePoints) {
    Message = kTooManyPointsText;
    return false;
  }
  if (ticked == 0 && !FromImageWhenNoneTicked) {
    Message = std::string(kPointsErrorText) + " (no row has an input code)";
    return false;
  }
  if (ticked > 0 && !TickedRowsMakeATable(Rows)) {
    Message = kPointsErrorText;
    return false;
  }
  try {
    Table.Reset();
    for (const TRow& row : Rows) {
      if (row.Ticked() && !Table.AddPoint(row.InputCode, row.CurrentMa)) {
        Message = kPointsErrorText;
        return false;
      }
    }
    if (ticked == 0) Table.LoadDataToPoints();
    if (!Table.MakeTable()) {
      Message = kPointsErrorText;
      return false;
    }
  } catch (const std::range_error& e) {
    // The window leaves this to the application's default error box, which shows the text.
    Message = e.what();
    return false;
  }
  Message.clear();
  return true;
}

}  // namespace qvcal::cli
