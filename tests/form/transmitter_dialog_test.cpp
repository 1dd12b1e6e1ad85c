// The transmitter dialog's rules: what its fields take, what it refuses and why, and what the
// form holds once it is accepted.
#include "form/transmitter_dialog.h"

#include <gtest/gtest.h>

#include "form/input_rules.h"
#include "form/main_form.h"
#include "tests/form/form_fixture.h"

namespace qvcal {
namespace {

TEST(TransmitterDialog, theFieldsAreCheckedBeforeTheFormTakesThem) {
  struct TCase {
    const char* Serial;
    const char* Temperature;
    const char* Humidity;
    const char* Error;  // "" accepted
  };
  // Serials are trimmed, so "  SN-1 " reaches the form as "SN-1". Temperature takes -30..70 and
  // humidity 0..100, both inclusive, with a comma separator, and either may stay empty. An
  // exponent, a second separator or a lone minus is refused.
  const TCase cases[] = {
      {"SN-1", "", "", ""},
      {"  SN-1 ", "21,5", "45", ""},
      {"SN-1", "-30", "0", ""},
      {"SN-1", "70", "100", ""},
      {"", "20", "40", TTransmitterDialog::kNeedSerial},
      {"   ", "", "", TTransmitterDialog::kNeedSerial},
      {"SN-1", "70,1", "", TTransmitterDialog::kBadTemperature},
      {"SN-1", "-31", "", TTransmitterDialog::kBadTemperature},
      {"SN-1", "2e1", "", TTransmitterDialog::kBadTemperature},
      {"SN-1", "20,5,1", "", TTransmitterDialog::kBadTemperature},
      {"SN-1", "-", "", TTransmitterDialog::kBadTemperature},
      {"SN-1", "", "100,5", TTransmitterDialog::kBadHumidity},
      {"SN-1", "", "-1", TTransmitterDialog::kBadHumidity},
  };
  for (const TCase& c : cases) {
    // A fresh fixture for each case keeps a serial accepted in one case from showing up in the
    // next.
    test::TFormFixture f;
    TTransmitterDialog d(*f.Form);
    d.Serial = c.Serial;
    d.Temperature = c.Temperature;
    d.Humidity = c.Humidity;
    const bool accepted = d.OkClick();
    EXPECT_EQ(accepted, std::string(c.Error).empty()) << c.Serial << "|" << c.Temperature;
    EXPECT_EQ(d.Error(), c.Error) << c.Serial << "|" << c.Temperature << "|" << c.Humidity;
    EXPECT_EQ(d.Accepted(), accepted);
    // Nothing of a refused entry reaches the form.
    EXPECT_EQ(f.Form->Entry().Serial, accepted ? "SN-1" : "");
  }
}

TEST(TransmitterDialog, textThatCannotBeOneLineOfARecordIsRefused) {
  // A line break, a control character, a tab or a customer of 65 characters each refuse the entry,
  // and the error names the field by appending its label to kBadText.
  const std::pair<const char*, std::string> fields[] = {
      {TTransmitterDialog::kSerialLabel, "SN\n2"},
      {TTransmitterDialog::kModelLabel, "QV\x01"},
      {TTransmitterDialog::kCustomerLabel, std::string(65, 'x')},
      {TTransmitterDialog::kOperatorLabel, "a\tb"},
  };
  for (const auto& [label, text] : fields) {
    test::TFormFixture f;
    TTransmitterDialog d(*f.Form);
    d.Serial = "SN-1";
    // Only the field under test gets the bad text; the serial stays valid otherwise.
    if (label == TTransmitterDialog::kSerialLabel) d.Serial = text;
    if (label == TTransmitterDialog::kModelLabel) d.Model = text;
    if (label == TTransmitterDialog::kCustomerLabel) d.Customer = text;
    if (label == TTransmitterDialog::kOperatorLabel) d.Operator = text;
    EXPECT_FALSE(d.OkClick()) << label;
    EXPECT_EQ(d.Error(), std::string(TTransmitterDialog::kBadText) + label);
    EXPECT_TRUE(f.Form->Entry().Serial.empty());
  }
}

TEST(TransmitterDialog, itOpensWithWhatTheFormHoldsAndKeepsItsNumbersExact) {
  test::TFormFixture f;
  TTransmitterDialog first(*f.Form);
  first.Serial = "SN-9";
  first.Model = "QV2-20";
  first.Customer = "ООО «Весы»";
  first.Operator = "Сидоров";
  first.Temperature = "-5,25";
  first.Humidity = "55";
  ASSERT_TRUE(first.OkClick());
  const TTransmitterEntry& e = f.Form->Entry();
  EXPECT_EQ(e.Customer, "ООО «Весы»");
  ASSERT_TRUE(e.TemperatureC);
  EXPECT_DOUBLE_EQ(*e.TemperatureC, -5.25);
  ASSERT_TRUE(e.HumidityPct);
  EXPECT_DOUBLE_EQ(*e.HumidityPct, 55);
  // A new dialog opens with the form's values, and the temperature comes back exactly as typed,
  // comma included.
  TTransmitterDialog again(*f.Form);
  EXPECT_EQ(again.Serial, "SN-9");
  EXPECT_EQ(again.Model, "QV2-20");
  EXPECT_EQ(again.Operator, "Сидоров");
  EXPECT_EQ(again.Temperature, "-5,25");
  EXPECT_EQ(again.Humidity, "55");
}

// The views let a keystroke into a condition field only when the text afterwards fits.
TEST(TransmitterDialog, conditionFieldsTakeASignedDecimalWithAComma) {
  // The empty text and a lone minus fit, since they are steps on the way to a number.
  for (const char* fits : {"", "-", "21", "21.5", "-0.5", ".5", "100"}) {
    EXPECT_TRUE(FitsConditionField(fits)) << fits;
  }
  // A second minus, a second separator, an exponent or seven digits do not fit.
  for (const char* refused : {"2-1", "1.2.3", "a", "1e5", "--1", "1234567"}) {
    EXPECT_FALSE(FitsConditionField(refused)) << refused;
  }
  // ConditionFieldText turns the comma into a dot.
  EXPECT_EQ(ConditionFieldText("21,5"), "21.5");
}

}  // namespace
}  // namespace qvcal
