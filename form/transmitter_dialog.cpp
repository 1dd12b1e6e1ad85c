/*
 * Checks what the operator typed into the transmitter dialog and turns it into the form's entry.
 * The constructor fills the text fields from the form's current entry, writing the optional
 * conditions as comma-decimal text. OkClick trims the four text fields in place and rejects any
 * that is too long or holds control characters. It then requires a serial and parses both
 * conditions within their ranges. Only after all of this does it store a new entry on the form and
 * mark the dialog accepted.
 */
#include "form/transmitter_dialog.h"

#include <cmath>
#include <cstdio>

#include "form/input_rules.h"
#include "form/main_form.h"
#include "form/number_text.h"

namespace qvcal {

namespace {

std::string Trimmed(const std::string& Text) {
  const size_t first = Text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  // For "  ab " first is 2 and last is 3, so the length is 2.
  return Text.substr(first, Text.find_last_not_of(" \t") - first + 1);
}

// A name or number that goes into records, certificates and the settings file: one line of
// printable text.
bool IsFieldText(const std::string& Text) {
  if (Text.size() > static_cast<size_t>(TTransmitterDialog::kTextLength)) return false;
  for (const char c : Text) {
    // The unsigned cast keeps UTF-8 bytes of 0x80 and above out of the check, so only C0 controls
    // and DEL fail.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

bool ParseCondition(const std::string& Text, double Min, double Max, std::optional<double>& Value) {
  const std::string text = ConditionFieldText(Trimmed(Text));
  if (text.empty()) {
    Value.reset();
    return true;
  }
  double v = 0;
  if (!FitsConditionField(text) || !ParseNumber(text, v) || v < Min || v > Max) return false;
  Value = v;
  return true;
}

std::string ConditionText(const std::optional<double>& Value) {
  if (!Value) return "";
  char buf[32];
  // %g gives up to six significant digits: 21.5 becomes "21.5", then "21,5".
  std::snprintf(buf, sizeof buf, "%g", *Value);
  std::string s = buf;
  for (char& c : s) {
    if (c == '.') c = ',';
  }
  return s;
}

TTransmitterDialog::TTransmitterDialog(TMainForm& FormRef) : Form(FormRef) {
  const TTransmitterEntry& e = Form.Entry();
  Serial = e.Serial;
  Model = e.Model;
  Customer = e.Customer;
  Operator = e.Operator;
  Temperature = ConditionText(e.TemperatureC);
  Humidity = ConditionText(e.HumidityPct);
}

bool TTransmitterDialog::OkClick() {
  TTransmitterEntry e;
  const std::pair<std::string*, const char*> fields[] = {{&Serial, kSerialLabel},
                                                         {&Model, kModelLabel},
                                                         {&Customer, kCustomerLabel},
                                                         {&Operator, kOperatorLabel}};
  for (const auto& [text, label] : fields) {
    *text = Trimmed(*text);
    if (!IsFieldText(*text)) {
      ErrorText = std::string(kBadText) + label;
      return false;
    }
  }
  if (Serial.empty()) {
    ErrorText = kNeedSerial;
    return false;
  }
  if (!ParseCondition(Temperature, kTemperatureMinC, kTemperatureMaxC, e.TemperatureC)) {
    ErrorText = kBadTemperature;
    return false;
  }
  if (!ParseCondition(Humidity, kHumidityMinPct, kHumidityMaxPct, e.HumidityPct)) {
    ErrorText = kBadHumidity;
    return false;
  }
  // SetEntry runs only after every check passes, so a refused dialog leaves the form's entry
  // unchanged.
  e.Serial = Serial;
  e.Model = Model;
  e.Customer = Customer;
  e.Operator = Operator;
  Form.SetEntry(e);
  ErrorText.clear();
  WasAccepted = true;
  return true;
}

}  // namespace qvcal
