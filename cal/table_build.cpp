#include "cal/table_build.h"

#include <memory>
#include <stdexcept>

#include "cal/point_check.h"
#include "qv2/qv2_table.h"
#include "qv2_1/qv2_1_table.h"

namespace qvcal::cal {

namespace {

bool FirstFamily(const std::vector<TRow>& Rows, bool Mode24, TBuiltTable& Out) {
  // 8 KiB of entries and image: kept off the stack.
  auto table = std::make_unique<qv2::TTable>();
  for (const TRow& row : Rows) {
    if (!row.Ticked()) continue;
    // The window hands the low 16 bits of its captured code to the table.
    if (!table->AppendPoint(static_cast<uint16_t>(row.InputCode), Mode24, row.CurrentMa)) {
      return false;
    }
  }
  if (!Rows.front().Ticked() && !table->PrependZeroPoint(Mode24)) return false;
  if (!Rows.back().Ticked() && !table->AppendExtrapolatedPoint()) return false;
  if (!table->BuildImage(Mode24)) return false;
  Out.Image.assign(table->Image.begin(), table->Image.end());
  for (const auto& p : table->Points) Out.Points.push_back({p.InputCode, p.OutputCode});
  return true;
}

void TakeSecondFamily(const qv2_1::TTable& Table, TBuiltTable& Out) {
  const auto image = Table.ImageBytes();
  Out.Image.assign(image.begin(), image.end());
  for (const auto& p : Table.Points) {
    if (p.InputCode == qv2_1::kFillerCode && p.OutputCode == qv2_1::kFillerCode) continue;
    Out.Points.push_back({p.InputCode, p.OutputCode});
  }
}

}  // namespace

bool BuildTableFromRows(int Family, const std::vector<TRow>& Rows, bool Mode24, TBuiltTable& Table,
                        std::string& Message) {
  Table = TBuiltTable{};
  Table.Family = Family;
  Message = kPointsErrorText;
  std::vector<TTickedPoint> ticked;
  for (const TRow& row : Rows) {
    if (row.Ticked()) ticked.push_back(TTickedPoint{row.InputCode, row.CurrentMa});
  }
  // Too many points have a message of their own, before the points are looked at.
  if (Family == 2 && ticked.size() > static_cast<size_t>(qv2_1::kMaxTablePoints)) {
    Message = kTooManyPointsText;
    return false;
  }
  if (Rows.empty() || !PointsCanMakeTable(ticked)) return false;
  if (Family == 1) {
    if (!FirstFamily(Rows, Mode24, Table)) return false;
    Message.clear();
    return true;
  }
  // The second family's output code starts at 4 mA: the table class gives a current below it
  // the code of its mirror image above 4 mA (3 mA would be written as 5 mA). Such a row cannot
  // be set, so it is refused as out of range, before anything is built.
  for (const TTickedPoint& p : ticked) {
    if (p.Current < qv2_1::kOutputZeroMa) {
      Message = qv2_1::kOutputCodeRangeText;
      return false;
    }
  }
  try {
    qv2_1::TTable table;
    for (const TRow& row : Rows) {
      if (row.Ticked() && !table.AddPoint(row.InputCode, row.CurrentMa)) return false;
    }
    if (!table.MakeTable()) return false;
    TakeSecondFamily(table, Table);
  } catch (const std::range_error& e) {
    // A current too far from 4 mA: the window shows the range error's own text.
    Message = e.what();
    return false;
  }
  Message.clear();
  return true;
}

bool SecondFamilyTableOfImage(const uint8_t* Image, TBuiltTable& Table, std::string& Message) {
  Table = TBuiltTable{};
  Table.Family = 2;
  Message = kPointsErrorText;
  qv2_1::TTable table;
  for (int w = 0; w < qv2_1::kTableImageWords; ++w) {
    table.Image[w] = static_cast<uint16_t>(Image[2 * w] | Image[2 * w + 1] << 8);
  }
  table.LoadDataToPoints();
  int real = 0;
  for (const qv2_1::TTablePoint& p : table.Points) {
    if (p.InputCode != qv2_1::kFillerCode || p.OutputCode != qv2_1::kFillerCode) ++real;
  }
  if (real < 2) return false;
  table.MakeTable();
  TakeSecondFamily(table, Table);
  Message.clear();
  return true;
}

}  // namespace qvcal::cal
