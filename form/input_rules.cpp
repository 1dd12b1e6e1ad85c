/*
 * Checks the setting fields' texts against their length and digit limits, with commas turned into
 * points before the checks.
 */
#include "form/input_rules.h"

namespace qvcal {

namespace {

bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}

}  // namespace

char MaxLoadKey(char Key) {
  return Key == ',' ? '.' : Key;
}

std::string MaxLoadFieldText(const std::string& Typed) {
  std::string text = Typed;
  for (char& c : text) c = MaxLoadKey(c);
  return text;
}

bool FitsMaxLoadField(const std::string& Text) {
  if (Text.size() > static_cast<size_t>(kMaxLoadLength)) return false;
  size_t i = 0;
  // Counts leading digits: "123" fails with three, "" and "12" fit whole, and "5." and ".5" go on
  // past the point and fit.
  int before = 0;
  while (i < Text.size() && IsDigit(Text[i])) ++i, ++before;
  if (before > 2) return false;
  if (i == Text.size()) return true;
  if (Text[i] != '.') return false;
  ++i;
  int after = 0;
  while (i < Text.size() && IsDigit(Text[i])) ++i, ++after;
  return i == Text.size() && after <= 2;
}

std::string ConditionFieldText(const std::string& Typed) {
  return MaxLoadFieldText(Typed);
}

bool FitsConditionField(const std::string& Text) {
  if (Text.size() > static_cast<size_t>(kConditionLength)) return false;
  // Skips one leading minus, then allows at most one point and otherwise digits, so commas must
  // already be points; "-", "." and "-.5" fit.
  size_t i = Text.empty() || Text[0] != '-' ? 0 : 1;
  bool point = false;
  for (; i < Text.size(); ++i) {
    if (Text[i] == '.' && !point) {
      point = true;
    } else if (!IsDigit(Text[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace qvcal
