/*
 * Builds one transmitter's history from its records in written order. Started records that a later
 * record completes are dropped. Each done as-found verification is compared point by point with
 * the latest done as-left verification before it. TransmitterHistory walks the records twice:
 * first to collect the ids named in "completes", then to build entries while keeping a pointer to
 * the last as-left verification object. DriftOf pairs points by row, cycle and direction, and
 * HistoryJson flattens the entries, keeping only non-empty text fields.
 */
#include "journal/history.h"

#include <cmath>
#include <set>

namespace qvcal::journal {

namespace {

// Null unless "verification" is present and an object, so a value of any other type counts as no
// verification.
const TJson* Verification(const TJson& Record) {
  const auto it = Record.find("verification");
  return it != Record.end() && it->is_object() ? &*it : nullptr;
}

// NaN marks a missing or non-numeric value; DriftOf skips a point that has one.
double Number(const TJson& J, const char* Key) {
  const auto it = J.find(Key);
  return it != J.end() && it->is_number() ? it->get<double>() : NAN;
}

// Points match on this key: row 3, cycle 1, direction "up" gives "3/1/up".
std::string PointKey(const TJson& P) {
  return std::to_string(IntField(P, "row")) + "/" + std::to_string(IntField(P, "cycle")) + "/" +
         TextField(P, "direction");
}

// Null when either side lacks a points array. Each as-found point takes the first as-left point
// with the same key. Unmatched points, and matched ones without both error_pct values, are left
// out, so points may be empty with a largest drift of 0.
TJson DriftOf(const TJson& AsLeft, const TJson& AsFound, const std::string& AgainstId) {
  TJson points = TJson::array();
  double largest = 0;
  const auto leftPoints = AsLeft.find("points");
  const auto foundPoints = AsFound.find("points");
  if (leftPoints == AsLeft.end() || !leftPoints->is_array() || foundPoints == AsFound.end() ||
      !foundPoints->is_array()) {
    return nullptr;
  }
  for (const TJson& found : *foundPoints) {
    if (!found.is_object()) continue;
    for (const TJson& left : *leftPoints) {
      if (!left.is_object() || PointKey(left) != PointKey(found)) continue;
      const double before = Number(left, "error_pct");
      const double now = Number(found, "error_pct");
      if (std::isnan(before) || std::isnan(now)) break;
      // Rounded to thousandths: before 0.012 and now 0.0457 give 33.7, which rounds to 34, so the
      // drift is 0.034.
      const double drift = std::round((now - before) * 1000) / 1000;
      // Largest is by magnitude: a drift of -0.05 counts as 0.05.
      largest = std::max(largest, std::fabs(drift));
      points.push_back({{"row", IntField(found, "row")},
                        {"cycle", IntField(found, "cycle")},
                        {"direction", TextField(found, "direction")},
                        {"as_left_error_pct", before},
                        {"as_found_error_pct", now},
                        {"drift_pct", drift}});
      break;
    }
  }
  return {{"against", AgainstId}, {"points", points}, {"largest_drift_pct", largest}};
}

}  // namespace

std::vector<THistoryEntry> TransmitterHistory(const std::vector<TJson>& Records) {
  std::set<std::string> completed;
  for (const auto& r : Records) {
    const std::string started = TextField(r, "completes");
    if (!started.empty()) completed.insert(started);
  }
  std::vector<THistoryEntry> out;
  const TJson* lastAsLeft = nullptr;
  std::string lastAsLeftId;
  for (const auto& r : Records) {
    // A started record stays only when nothing completes it, since that operation may have changed
    // the table.
    if (TextField(r, "outcome") == "started" && completed.count(TextField(r, "id"))) continue;
    THistoryEntry entry{r, nullptr};
    // Only done records count here. A later as-left run replaces the earlier one, and an as-found
    // run with no as-left run before it keeps a null Drift.
    if (const TJson* v = Verification(r); v && TextField(r, "outcome") == "done") {
      const std::string run = TextField(*v, "run");
      if (run == "as-found" && lastAsLeft) entry.Drift = DriftOf(*lastAsLeft, *v, lastAsLeftId);
      if (run == "as-left") {
        lastAsLeft = v;
        lastAsLeftId = TextField(r, "id");
      }
    }
    out.push_back(std::move(entry));
  }
  return out;
}

TJson HistoryJson(const std::string& Serial, const std::vector<THistoryEntry>& History) {
  TJson entries = TJson::array();
  for (const auto& e : History) {
    TJson j;
    for (const char* key : {"id", "time", "operation", "outcome", "program", "port", "model",
                            "customer", "operator", "message", "readback", "completes"}) {
      const std::string value = TextField(e.Record, key);
      if (!value.empty()) j[key] = value;
    }
    // Family is always written, as 0 when the record has none.
    j["family"] = IntField(e.Record, "family");
    if (const TJson* v = Verification(e.Record)) j["verification"] = *v;
    if (!e.Drift.is_null()) j["drift"] = e.Drift;
    entries.push_back(std::move(j));
  }
  return {{"serial", Serial}, {"entries", entries}};
}

}  // namespace qvcal::journal
