#include "cal/restore_source.h"

#include <algorithm>
#include <string>
#include <utility>

#include "cal/table_build.h"
#include "cal/table_write.h"

namespace qvcal::cal {

namespace {

using TPair = std::pair<uint32_t, uint32_t>;

// The check listed beside the image ("checksum" for the first family, "crc" for the second),
// if the record lists one; a listed value that is no number counts as a wrong one.
bool ListedCheckAgrees(const journal::TJson& Source, const std::vector<uint8_t>& Image,
                       int Family) {
  const auto it = Source.find(Family == 1 ? "checksum" : "crc");
  if (it == Source.end()) return true;
  return it->is_number_integer() && it->get<int64_t>() == ImageStoredCheck(Family, Image);
}

// Points as the record lists them ([[input, output], ...]); false when the list is malformed.
bool ListedPoints(const journal::TJson& List, std::vector<TPair>& Out) {
  if (!List.is_array()) return false;
  for (const auto& p : List) {
    if (!p.is_array() || p.size() != 2 || !p[0].is_number_unsigned() || !p[1].is_number_unsigned())
      return false;
    Out.emplace_back(p[0].get<uint32_t>(), p[1].get<uint32_t>());
  }
  return true;
}

}  // namespace

TRestoreSource RestoreSourceOf(const journal::TJson& Record, bool Before, int Family,
                               size_t ImageSize) {
  TRestoreSource r;
  const auto family = Record.find("family");
  r.RecordFamily = family != Record.end() && family->is_number_integer() ? family->get<int>() : 0;
  if (r.RecordFamily != Family) {
    r.Problem = TRestoreProblem::OtherFamily;
    return r;
  }
  const journal::TJson& source = Before ? journal::BeforeOfRecord(Record) : Record;
  r.Image = journal::ImageOfRecord(source);
  if (r.Image.empty() || r.Image.size() != ImageSize) {
    r.Problem = TRestoreProblem::NoTable;
    return r;
  }
  if (!ImageCheckOk(Family, r.Image) || !ListedCheckAgrees(source, r.Image, Family)) {
    r.Problem = TRestoreProblem::BadCheck;
    return r;
  }
  const auto active = source.find("table_active");
  r.EndInactive =
      Family == 1 && active != source.end() && active->is_boolean() && !active->get<bool>();
  if (Family != 2) return r;
  // The second family's image is its points: a record whose points and image disagree was
  // changed in one of them, and which one is right cannot be told.
  TBuiltTable table;
  std::string message;
  if (SecondFamilyTableOfImage(r.Image.data(), table, message)) r.Points = table.Points;
  const auto listed = source.find("points");
  if (listed == source.end()) return r;
  std::vector<TPair> recorded, held;
  for (const auto& p : r.Points) held.emplace_back(p.InputCode, p.OutputCode);
  if (!ListedPoints(*listed, recorded)) {
    r.Problem = TRestoreProblem::PointsDisagree;
    return r;
  }
  std::sort(recorded.begin(), recorded.end());
  std::sort(held.begin(), held.end());
  if (recorded != held) r.Problem = TRestoreProblem::PointsDisagree;
  return r;
}

}  // namespace qvcal::cal
