/*
 * Every write to the result and message streams goes through one mutex. Before any text is
 * written, an open progress bar line is ended with a newline, so the bar never runs into other
 * output. Error and Fail write a plain "qvctl: " line or a one-line JSON object, depending on the
 * flag SetJsonMessages sets. The free helpers walk text one UTF-8 sequence at a time to build JSON
 * string literals or printable text, and JsonLine renders a whole JSON document on one line using
 * these literals and a chosen formatter for floating values.
 */
#include "cli/console.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace qvcal::cli {

TConsole::TConsole(std::ostream& Results, std::ostream& Messages, bool ShowProgress)
    : Out(Results), Err(Messages), ProgressBar(ShowProgress) {}

void TConsole::Print(const std::string& Line) {
  std::lock_guard<std::mutex> lock(Mutex);
  // The locked variant is needed because the mutex is already held here; EndProgress would lock
  // the same std::mutex a second time and deadlock.
  EndProgressLocked();
  Out << Line << '\n';
  Out.flush();
}

void TConsole::Error(const std::string& Text) {
  std::lock_guard<std::mutex> lock(Mutex);
  EndProgressLocked();
  if (JsonMessages) {
    Err << "{\"message\": " << JsonString(Text) << "}\n";
  } else {
    Err << "qvctl: " << Text << '\n';
  }
  Err.flush();
}

void TConsole::Prompt(const std::string& Text) {
  std::lock_guard<std::mutex> lock(Mutex);
  EndProgressLocked();
  Err << Text;
  Err.flush();
}

void TConsole::Fail(int Status, const std::string& Text) {
  std::lock_guard<std::mutex> lock(Mutex);
  EndProgressLocked();
  if (JsonMessages) {
    Err << "{\"status\": " << Status << ", \"error\": " << JsonString(Text) << "}\n";
  } else {
    Err << "qvctl: " << Text << '\n';
  }
  Err.flush();
}

void TConsole::SetJsonMessages(bool On) {
  std::lock_guard<std::mutex> lock(Mutex);
  JsonMessages = On;
}

void TConsole::Progress(int Value, int Max) {
  // A disabled bar or a Max that is not positive draws nothing, which also keeps the division
  // below away from zero.
  if (!ProgressBar || Max <= 0) return;
  if (Value < 0) Value = 0;
  if (Value > Max) Value = Max;
  constexpr int kWidth = 30;
  // Integer division rounds down: Value 7 of Max 15 fills 7*30/15 = 14 of the 30 cells, and the
  // bar is full only at Value == Max.
  const int filled = Value * kWidth / Max;
  std::lock_guard<std::mutex> lock(Mutex);
  // The carriage return moves back to the start of the line, so each call overwrites the previous
  // bar on the same line.
  Err << "\rЗапись таблицы [" << std::string(filled, '#') << std::string(kWidth - filled, '.')
      << "] " << Value << '/' << Max;
  Err.flush();
  // Set after drawing so that the next Print, Error, Prompt or Fail first ends this line.
  ProgressShown = true;
}

void TConsole::EndProgress() {
  std::lock_guard<std::mutex> lock(Mutex);
  EndProgressLocked();
}

void TConsole::EndProgressLocked() {
  // The newline is written once per drawn bar; later calls do nothing until Progress draws again.
  if (!ProgressShown) return;
  Err << '\n';
  Err.flush();
  ProgressShown = false;
}

namespace {

// Length of the valid UTF-8 sequence starting at Text[i], or 0 when none starts there.
size_t Utf8SequenceLength(const std::string& Text, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(Text[k]); };
  const unsigned char c = b(i);
  size_t len = 0;
  uint32_t cp = 0;
  if (c < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because they can only begin overlong two-byte forms; continuation
  // bytes 0x80..0xBF and 0xF5..0xFF fall through to 0.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is not valid.
  if (i + len > Text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // For bytes E2 82 AC: cp starts at 0x2, becomes (0x2<<6)|0x02 = 0x82, then (0x82<<6)|0x2C =
    // 0x20AC, which is at least 0x800, so 3 is returned.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return len;
}

std::string Hex2(unsigned char c) {
  static const char kDigits[] = "0123456789abcdef";
  // The high nibble comes first, in lowercase: 0x1B gives "1b".
  return std::string{kDigits[c >> 4], kDigits[c & 0x0F]};
}

}  // namespace

std::string JsonString(const std::string& Text) {
  std::string out = "\"";
  for (size_t i = 0; i < Text.size();) {
    const unsigned char c = static_cast<unsigned char>(Text[i]);
    const size_t len = Utf8SequenceLength(Text, i);
    // The escapes are decided on the lead byte alone; len matters only for copying a whole
    // multibyte sequence or spotting an invalid byte.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || len == 0) {
      out += "\\u00" + Hex2(c);
    } else {
      // The whole sequence is copied and the index jumps past it; continue skips the single-byte
      // step below.
      out.append(Text, i, len);
      i += len;
      continue;
    }
    ++i;
  }
  return out + "\"";
}

std::string JsonLine(const TJson& Value, std::string (*Float)(double)) {
  switch (Value.type()) {
    case TJson::value_t::object: {
      std::string out = "{";
      for (auto it = Value.begin(); it != Value.end(); ++it) {
        if (it != Value.begin()) out += ", ";
        out += JsonString(it.key()) + ": " + JsonLine(it.value(), Float);
      }
      return out + "}";
    }
    case TJson::value_t::array: {
      std::string out = "[";
      for (size_t i = 0; i < Value.size(); ++i) {
        if (i) out += ", ";
        out += JsonLine(Value[i], Float);
      }
      return out + "]";
    }
    case TJson::value_t::string:
      return JsonString(Value.get_ref<const std::string&>());
    // Only number_float goes through Float; integers fall to dump() and keep their exact digits.
    case TJson::value_t::number_float:
      return Float(Value.get<double>());
    default:
      // Booleans, null and integer kinds use the library's own form; strings never reach dump(),
      // whose default throws on invalid UTF-8.
      return Value.dump();
  }
}

std::string PrintableText(const std::string& Text) {
  std::string out;
  for (size_t i = 0; i < Text.size();) {
    const unsigned char c = static_cast<unsigned char>(Text[i]);
    const size_t len = Utf8SequenceLength(Text, i);
    // Unlike JsonString, tab and newline get no short escapes here: "a\tb" becomes "a\x09b".
    if (c < 0x20 || c == 0x7F || len == 0) {
      out += "\\x" + Hex2(c);
      ++i;
    } else {
      out.append(Text, i, len);
      i += len;
    }
  }
  return out;
}

std::string Hex4(uint16_t Value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  // The four nibbles are written from the top, so leading zeros stay: 0x00FF gives "0x00FF".
  for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[(Value >> shift) & 0x0F];
  return text;
}

std::string FormatFixed2(double Value) {
  // Non-finite values get fixed spellings, so a NaN with its sign bit set also prints "nan".
  if (!std::isfinite(Value)) return std::isnan(Value) ? "nan" : (Value > 0 ? "inf" : "-inf");
  char buf[64];
  // to_chars ignores the locale and rounds to two places: 4.0 gives "4.00". If the fixed form is
  // longer than the 64-byte buffer, as for 1e100, it fails and "nan" is returned.
  const auto res = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, 2);
  if (res.ec != std::errc()) return "nan";
  return std::string(buf, res.ptr);
}

}  // namespace qvcal::cli
