// The window's transmitter dialog ("Датчик..."), without a toolkit: the serial number, model
// and customer of the transmitter on the bench, who works on it, and the bench conditions.
// Entered once per transmitter: the form keeps them until another transmitter is connected
// (form/main_form.h says when), and every record the window writes carries them. The operator
// is kept across transmitters and sessions. The Qt and the Win32 dialog draw this model and
// forward the operator's input; every rule and text is here. Every call on the window's thread.
#pragma once

#include <optional>
#include <string>

namespace qvcal {

class TMainForm;

// What the operator entered for the transmitter on the bench.
struct TTransmitterEntry {
  std::string Serial;  // empty: not entered yet
  std::string Model;
  std::string Customer;
  std::string Operator;
  std::optional<double> TemperatureC;  // not measured: none
  std::optional<double> HumidityPct;
};

class TTransmitterDialog {
 public:
  static constexpr const char* kTitle = "Датчик";
  static constexpr const char* kSerialLabel = "Заводской номер:";
  static constexpr const char* kModelLabel = "Модель:";
  static constexpr const char* kCustomerLabel = "Заказчик:";
  static constexpr const char* kOperatorLabel = "Оператор:";
  static constexpr const char* kTemperatureLabel = "Температура, °C:";
  static constexpr const char* kHumidityLabel = "Влажность, %:";
  static constexpr const char* kOk = "Принять";
  static constexpr const char* kCancel = "Отмена";
  static constexpr const char* kNeedSerial = "Укажите заводской номер датчика";
  static constexpr const char* kBadText = "Поле содержит недопустимые символы: ";
  static constexpr const char* kBadTemperature = "Температура: число от -30 до 70 °C";
  static constexpr const char* kBadHumidity = "Влажность: число от 0 до 100 %";
  // What a text field takes at most (bytes of UTF-8).
  static constexpr int kTextLength = 64;

  // Filled with what the form holds now.
  explicit TTransmitterDialog(TMainForm& Form);

  // The fields as the operator types them; the conditions by the rule of form/input_rules.h
  // (a decimal comma), empty when not measured.
  std::string Serial, Model, Customer, Operator, Temperature, Humidity;

  // Checks the fields and, when they fit, gives them to the form: true (the view closes the
  // dialog). Otherwise Error() says what to mend and the dialog stays.
  bool OkClick();
  bool Accepted() const { return WasAccepted; }
  const std::string& Error() const { return ErrorText; }

 private:
  TMainForm& Form;
  bool WasAccepted = false;
  std::string ErrorText;
};

// The number a condition field holds ("" -> none); false when it is no number in [Min, Max].
bool ParseCondition(const std::string& Text, double Min, double Max, std::optional<double>& Value);
// A condition as the dialog shows it: "21,5" ("" for none).
std::string ConditionText(const std::optional<double>& Value);

}  // namespace qvcal
