/*
 * Escapes text for markup one character at a time into a new string: & < > and " become entities,
 * and every other byte is copied unchanged.
 */
#include "base/markup_text.h"

namespace qvcal {

std::string MarkupEscape(const std::string& Text) {
  std::string out;
  // The result is at least as long as the input, and only each escaped character makes it longer.
  out.reserve(Text.size());
  for (const char c : Text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

}  // namespace qvcal
