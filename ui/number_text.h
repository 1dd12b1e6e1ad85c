// The form core's number texts (form/number_text.h) as Qt strings: two decimals and "." as the
// decimal separator, whatever the regional settings of the machine say.
#pragma once

#include <QString>

namespace qvcal {

// "%.2f" with "." as the separator.
QString FormatValue(double Value);
// Text to number with "." as the separator. False for anything that is not a finite number
// (an empty text, a second ".", letters); Value is untouched then.
bool ParseValue(const QString& Text, double& Value);
// The message shown when a typed text is not a number.
QString InvalidNumberText(const QString& Text);

}  // namespace qvcal
