#include "form/number_text.h"

#include <charconv>
#include <cmath>

namespace qvcal {

std::string FormatNumber(double Value) {
  // to_chars never looks at the locale: the separator is always ".".
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, 2);
  if (res.ec != std::errc()) return "0.00";
  return std::string(buf, res.ptr);
}

bool ParseNumber(const std::string& Text, double& Value) {
  const auto blank = [](char C) { return C == ' ' || C == '\t'; };
  size_t begin = 0;
  size_t end = Text.size();
  while (begin < end && blank(Text[begin])) ++begin;
  while (end > begin && blank(Text[end - 1])) --end;
  if (begin == end) return false;
  const char* first = Text.data() + begin;
  const char* last = Text.data() + end;
  if (*first == '+') ++first;  // from_chars takes no plus sign; the operator may type one
  double v = 0.0;
  const auto res = std::from_chars(first, last, v);
  if (res.ec != std::errc() || res.ptr != last || !std::isfinite(v)) return false;
  Value = v;
  return true;
}

std::string InvalidNumberText(const std::string& Text) {
  return "\"" + Text + "\" не является числом";
}

}  // namespace qvcal
