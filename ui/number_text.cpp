/*
 * Qt-string wrappers around the form core's number formatting, parsing and invalid-number message,
 * converting through std::string both ways.
 */
#include "ui/number_text.h"

#include "form/number_text.h"

namespace qvcal {

QString FormatValue(double Value) {
  return QString::fromStdString(FormatNumber(Value));
}

bool ParseValue(const QString& Text, double& Value) {
  return ParseNumber(Text.toStdString(), Value);
}

QString InvalidNumberText(const QString& Text) {
  return QString::fromStdString(qvcal::InvalidNumberText(Text.toStdString()));
}

}  // namespace qvcal
