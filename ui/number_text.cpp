#include "ui/number_text.h"

#include <cmath>

namespace qvcal {

QString FormatValue(double Value) {
  // QString::asprintf formats with the C locale: the separator is always ".".
  return QString::asprintf("%.2f", Value);
}

bool ParseValue(const QString& Text, double& Value) {
  // QString::toDouble reads the C locale's format only, never the system's.
  bool ok = false;
  const double v = Text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(v)) return false;
  Value = v;
  return true;
}

QString InvalidNumberText(const QString& Text) {
  return QStringLiteral("\"%1\" не является числом").arg(Text);
}

}  // namespace qvcal
