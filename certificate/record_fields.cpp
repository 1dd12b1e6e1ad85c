/*
 * Reads fields of JSON records as display text: strings go through PrintableText, which decodes
 * UTF-8 strictly and shows bad bytes as U+FFFD and control characters as \xNN, and numbers are
 * accepted as JSON numbers or as fully numeric strings. A missing key or a non-object reads like
 * null.
 */
#include "certificate/record_fields.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace qvcal::certificate {

namespace {

// The code point of the UTF-8 sequence at Text[At] and its length; length 0 when invalid.
std::pair<uint32_t, size_t> DecodeUtf8(const std::string& Text, size_t At) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(Text[i]); };
  const unsigned char c = byte(At);
  if (c < 0x80) return {c, 1};
  size_t n = 0;
  uint32_t cp = 0;
  uint32_t least = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, least = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, least = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, least = 0x10000;
  } else {
    return {0, 0};
  }
  if (At + n > Text.size()) return {0, 0};
  for (size_t i = 1; i < n; ++i) {
    if ((byte(At + i) & 0xC0) != 0x80) return {0, 0};
    cp = cp << 6 | (byte(At + i) & 0x3F);
  }
  // Overlong forms, surrogates and code points past Unicode are not text.
  if (cp < least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {0, 0};
  return {cp, n};
}

}  // namespace

std::string PrintableText(const std::string& Text, size_t MaxChars) {
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < Text.size();) {
    // Checked before decoding, so the ellipsis appears only when text remains: with MaxChars 3,
    // "abcd" gives "abc…" and "abc" stays as is.
    if (chars == MaxChars) {
      out += "…";
      break;
    }
    const auto [cp, n] = DecodeUtf8(Text, i);
    // Each invalid byte becomes one U+FFFD counted as one character, and decoding resumes at the
    // next byte.
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
    } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(cp));
      out += buf;
      i += n;
    } else {
      out.append(Text, i, n);
      i += n;
    }
    ++chars;
  }
  return out;
}

const TJson& Member(const TJson& J, const char* Key) {
  // A static null, so the reference returned stays valid for a missing key.
  static const TJson kNone;
  if (!J.is_object()) return kNone;
  const auto it = J.find(Key);
  return it == J.end() ? kNone : *it;
}

std::string TextField(const TJson& J, const char* Key, bool* WrongType) {
  const TJson& f = Member(J, Key);
  if (f.is_string()) return PrintableText(f.get_ref<const std::string&>());
  if (f.is_number()) return f.dump();
  // Null or missing is not a wrong type; WrongType is only ever set, never cleared, so callers
  // start it false.
  if (!f.is_null() && WrongType) *WrongType = true;
  return "";
}

std::optional<double> NumberField(const TJson& J, const char* Key) {
  const TJson& f = Member(J, Key);
  if (f.is_number()) {
    const double v = f.get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
  }
  if (f.is_string()) {
    const std::string& s = f.get_ref<const std::string&>();
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The whole string must parse: "12abc", "" and infinities or NaN give no value.
    if (!s.empty() && end && *end == '\0' && std::isfinite(v)) return v;
  }
  return std::nullopt;
}

}  // namespace qvcal::certificate
