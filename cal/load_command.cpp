/*
 * Turns a load into fixed-notation decimal text and puts it into a bench command template wherever
 * "{load}" appears.
 */
#include "cal/load_command.h"

#include <charconv>

namespace qvcal::cal {

std::string FormatNumber(double Value) {
  if (Value == 0) return "0";  // also -0
  char buf[400];
  // Fixed notation: a bench script need not read exponents.
  const auto res = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed);
  if (res.ec != std::errc()) return "0";
  return std::string(buf, res.ptr);
}

std::string FillLoad(const std::string& Template, double LoadTf) {
  static const std::string kMark = "{load}";
  const std::string load = FormatNumber(LoadTf);
  std::string out;
  size_t from = 0;
  // Each match appends the text since the previous mark plus the load, then the search resumes
  // past the mark; "go {load}" with 2.5 gives "go 2.5".
  for (size_t at; (at = Template.find(kMark, from)) != std::string::npos;
       from = at + kMark.size()) {
    out += Template.substr(from, at - from) + load;
  }
  return out + Template.substr(from);
}

}  // namespace qvcal::cal
