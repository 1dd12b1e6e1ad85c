// What a restore takes from a record, on records written as JSON by hand: the cases the
// journal itself never writes (a list of another shape, a table found before).
#include "cal/restore_source.h"

#include <gtest/gtest.h>

#include "journal/journal_record.h"
#include "sim/simulator.h"

namespace qvcal::cal {
namespace {

TEST(RestoreSource, aHandEditedRecordIsTakenOnlyAsItsTableSays) {
  const auto two = sim::MakeTable2Image({{1500, 0}, {30000, 26010}});
  const std::string hex = journal::HexOf(std::vector<uint8_t>(two.begin(), two.end()));
  const journal::TJson good = {{"family", 2}, {"image", hex}, {"crc", two[62] | two[63] << 8}};
  struct TCase {
    const char* Name;
    journal::TJson Points;  // null: the record lists none
    TRestoreProblem Problem;
  };
  const TCase cases[] = {
      {"no list", nullptr, TRestoreProblem::None},
      {"the list", journal::TJson::parse("[[30000, 26010], [1500, 0]]"), TRestoreProblem::None},
      {"an empty list", journal::TJson::array(), TRestoreProblem::PointsDisagree},
      {"a list of another shape", journal::TJson::parse("[[1500, 0, 1], [30000, 26010]]"),
       TRestoreProblem::PointsDisagree},
      {"no list at all", "1500,0", TRestoreProblem::PointsDisagree},
      {"a negative code", journal::TJson::parse("[[-1, 0], [30000, 26010]]"),
       TRestoreProblem::PointsDisagree},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    journal::TJson record = good;
    if (!c.Points.is_null()) record["points"] = c.Points;
    const TRestoreSource r = RestoreSourceOf(record, false, 2, two.size());
    EXPECT_EQ(r.Problem, c.Problem);
    EXPECT_EQ(r.Points.size(), 2u);  // the image's points, whatever the list says
  }

  // The table found before: its own check, and no list of points to agree with.
  journal::TJson withBefore = {{"family", 2}, {"before", {{"image", hex}}}};
  EXPECT_EQ(RestoreSourceOf(withBefore, true, 2, two.size()).Problem, TRestoreProblem::None);
  withBefore["before"]["crc"] = 1;
  EXPECT_EQ(RestoreSourceOf(withBefore, true, 2, two.size()).Problem, TRestoreProblem::BadCheck);
  EXPECT_EQ(RestoreSourceOf(good, true, 2, two.size()).Problem, TRestoreProblem::NoTable);
  EXPECT_EQ(RestoreSourceOf({{"family", "2"}, {"image", hex}}, false, 2, two.size()).Problem,
            TRestoreProblem::OtherFamily);
}

}  // namespace
}  // namespace qvcal::cal
