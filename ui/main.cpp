// qvcal: the operator window for calibrating QV2 load transmitters.
#include <QApplication>
#include <QScreen>

#include "ui/main_frm.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Калибровка QV v.2.2"));
  qvcal::TMainFrm MainFrm;
  if (const QScreen* screen = MainFrm.screen()) {
    const QRect area = screen->availableGeometry();
    MainFrm.move(area.center() - QPoint(MainFrm.width() / 2, MainFrm.height() / 2));
  }
  MainFrm.show();
  return app.exec();
}
