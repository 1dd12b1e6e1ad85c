// What the window's two setting fields take from the operator, the same in every view: each
// view lets a keystroke or a paste through only when the field's text afterwards fits here, and
// turns a typed key into the character that enters (a decimal comma is a point: on a Russian
// keyboard the key beside the space bar gives ",").
#pragma once

#include <string>

namespace qvcal {

// The maximum load ("Макс. нагрузка"): up to two digits, optionally a point and up to two more
// digits ("20.00", "5", "5.", ".5", "7.25"); five characters at most.
inline constexpr int kMaxLoadLength = 5;
// The character that enters the maximum load field for a typed Key: "," becomes ".".
char MaxLoadKey(char Key);
// The whole text of the field, as it would be after an edit, fits the rule. An empty text fits
// (the operator clears the field before typing anew): it stands for no load.
bool FitsMaxLoadField(const std::string& Text);
// The field's text with every comma taken as a point (what a paste enters).
std::string MaxLoadFieldText(const std::string& Typed);

// The number of points ("Кол-во точек"): read-only, set by its up-down within these limits.
inline constexpr int kCountMin = 1;
inline constexpr int kCountMax = 30;
inline constexpr int kCountLength = 2;

// The bench conditions of the transmitter dialog (temperature in °C, relative humidity in %):
// a number with an optional minus, digits and one decimal sign, a comma or a point (the field
// keeps what was typed; the text is read with the comma as a point). Empty: not measured.
inline constexpr int kConditionLength = 6;
// Text: the field's text with every comma taken as a point (ConditionFieldText).
bool FitsConditionField(const std::string& Text);
// The field's text with every comma taken as a point.
std::string ConditionFieldText(const std::string& Typed);
// The ranges a bench can be in; a value outside is a typing mistake.
inline constexpr double kTemperatureMinC = -30, kTemperatureMaxC = 70;
inline constexpr double kHumidityMinPct = 0, kHumidityMaxPct = 100;

}  // namespace qvcal
