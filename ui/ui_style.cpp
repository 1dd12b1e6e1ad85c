#include "ui/ui_style.h"

#include <QFontDatabase>
#include <QStringList>

namespace qvcal {

namespace {

QString FaceName() {
  static const QString face = [] {
    const QStringList families = QFontDatabase::families();
    for (const char* name : {"Tahoma", "DejaVu Sans", "Liberation Sans"}) {
      if (families.contains(QLatin1String(name), Qt::CaseInsensitive))
        return QString::fromLatin1(name);
    }
    return QStringLiteral("Sans Serif");
  }();
  return face;
}

}  // namespace

QFont UiFont(int PixelHeight, bool Bold) {
  QFont font(FaceName());
  font.setPixelSize(PixelHeight);
  font.setBold(Bold);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace qvcal
