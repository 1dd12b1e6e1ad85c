/*
 * Picks one sans-serif face for the whole interface, preferring Tahoma, which is loaded from
 * Wine's font files when it is not installed. Builds fonts of that face at a given pixel height.
 */
#include "ui/ui_style.h"

#include <QFontDatabase>
#include <QStringList>

namespace qvcal {

namespace {

// Where Wine's font package keeps its Tahoma-compatible faces (with Cyrillic).
constexpr const char* kTahomaFiles[] = {"/usr/share/wine/fonts/tahoma.ttf",
                                        "/usr/share/wine/fonts/tahomabd.ttf"};

QString FaceName() {
  // Decided once, on the first call; later calls return the same name even if fonts are added
  // afterwards.
  static const QString face = [] {
    if (!QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive)) {
      // A missing file does not stop the search; the lookup below falls through to the next
      // family.
      for (const char* file : kTahomaFiles) QFontDatabase::addApplicationFont(QLatin1String(file));
    }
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
