/*
 * Reads and writes the window's remembered settings as key=value text. LoadFormSettings reads a
 * bounded start of the file and passes it to ParseFormSettings, which fills a TFormSettings that
 * starts from its defaults. SaveFormSettings writes what FormatFormSettings produces. Both
 * directions pass each value through the same checks, so a value the writer skips is also one the
 * reader refuses. A records URL loses its password both when read and when written.
 */
#include "form/form_settings.h"

#include <cstdint>
#include <sstream>
#include <vector>

#include "base/whole_file.h"
#include "form/input_rules.h"
#include "journal/sql_connection.h"

namespace qvcal {
namespace {

// Larger files are not ours: the defaults hold.
constexpr size_t kMaxFileBytes = 64 * 1024;
constexpr size_t kMaxPortName = 255;
constexpr size_t kMaxSettingText = 1024;

bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}

// Accepts one or two decimal digits in 1..30, so "07" gives 7 while "0", "31", "5x" and "" are
// refused; on refusal Points keeps its value, which is how a bad line leaves the default.
bool ParsePoints(const std::string& Text, int& Points) {
  if (Text.empty() || Text.size() > 2) return false;
  int n = 0;
  for (const char c : Text) {
    if (!IsDigit(c)) return false;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 30) return false;
  Points = n;
  return true;
}

bool IsLineText(const std::string& Text) {
  for (const char c : Text) {
    // Bytes below 0x20 (tab, CR and LF included) and DEL are refused; bytes from 0x80 up pass the
    // unsigned cast, so UTF-8 text such as a Cyrillic operator name is kept.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool IsPortName(const std::string& Text) {
  return !Text.empty() && Text.size() <= kMaxPortName && IsLineText(Text);
}

bool IsSettingText(const std::string& Text) {
  return !Text.empty() && Text.size() <= kMaxSettingText && IsLineText(Text);
}

std::string WithoutPassword(const std::string& Store) {
  return journal::IsPostgresUrl(Store) ? journal::UrlDroppingPassword(Store) : Store;
}

}  // namespace

// Fits the field and holds a digit: "" and "." are refused, while "5." passes.
bool IsMaxLoadText(const std::string& Digits) {
  if (!FitsMaxLoadField(Digits)) return false;
  for (const char c : Digits) {
    if (IsDigit(c)) return true;
  }
  return false;
}

TFormSettings ParseFormSettings(const std::string& Text) {
  TFormSettings s;
  std::istringstream in(Text);
  std::string line;
  while (std::getline(in, line)) {
    // Strips the CR of a CRLF line end, so that values compare exactly.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    // Splits at the first '=', so a value may itself hold '='. Nothing is trimmed: "port = x" has
    // the unknown key "port " and is skipped. A repeated key lets its last acceptable value win.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "fixed_port") {
      if (value == "0" || value == "1") s.FixedPort = value == "1";
    } else if (key == "port") {
      if (IsPortName(value)) s.PortName = value;
    } else if (key == "range") {
      if (value == "4-20" || value == "0-24") s.Mode24 = value == "0-24";
    } else if (key == "max_load") {
      if (IsMaxLoadText(value)) s.MaxLoad = value;
    } else if (key == "points") {
      ParsePoints(value, s.Points);
    } else if (key == "operator") {
      if (IsSettingText(value)) s.Operator = value;
    } else if (key == "records") {
      // Written by hand with a password: it is still not taken from here.
      if (IsSettingText(value)) s.Records = WithoutPassword(value);
    }
  }
  return s;
}

std::string FormatFormSettings(const TFormSettings& Settings) {
  // Begins with '#', so parsing skips it.
  std::string text = "# qvcal: the window's settings, rewritten when the window closes\n";
  text += std::string("fixed_port=") + (Settings.FixedPort ? "1" : "0") + "\n";
  if (IsPortName(Settings.PortName)) text += "port=" + Settings.PortName + "\n";
  text += std::string("range=") + (Settings.Mode24 ? "0-24" : "4-20") + "\n";
  if (IsMaxLoadText(Settings.MaxLoad)) text += "max_load=" + Settings.MaxLoad + "\n";
  text += "points=" + std::to_string(Settings.Points) + "\n";
  if (IsSettingText(Settings.Operator)) text += "operator=" + Settings.Operator + "\n";
  const std::string records = WithoutPassword(Settings.Records);
  if (IsSettingText(records)) text += "records=" + records + "\n";
  return text;
}

TFormSettings LoadFormSettings(const std::filesystem::path& File) {
  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  // A file longer than the limit is refused as a whole rather than parsed from its first part; an
  // empty path or a failed read also gives the defaults.
  if (File.empty() || !ReadFileStart(File, kMaxFileBytes, bytes, &size) || size > kMaxFileBytes) {
    return {};
  }
  return ParseFormSettings(std::string(bytes.begin(), bytes.end()));
}

bool SaveFormSettings(const std::filesystem::path& File, const TFormSettings& Settings) {
  if (File.empty()) return false;
  std::error_code ec;
  // Its error is not checked: whether the settings are saved is decided by the write's result
  // alone.
  std::filesystem::create_directories(File.parent_path(), ec);
  const std::string text = FormatFormSettings(Settings);
  return WriteFileWhole(File, reinterpret_cast<const uint8_t*>(text.data()), text.size()) ==
         TWholeFileResult::Written;
}

}  // namespace qvcal
