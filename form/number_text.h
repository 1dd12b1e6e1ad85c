// Numbers as the operator sees and types them: two decimals and "." as the decimal separator,
// whatever the regional settings of the machine say.
#pragma once

#include <string>

namespace qvcal {

// "%.2f" with "." as the separator.
std::string FormatNumber(double Value);
// Text (leading and trailing blanks allowed) to number with "." as the separator. False for
// anything that is not a finite number (an empty text, a second ".", letters, ","); Value is
// untouched then.
bool ParseNumber(const std::string& Text, double& Value);
// The message shown when a typed text is not a number.
std::string InvalidNumberText(const std::string& Text);

}  // namespace qvcal
