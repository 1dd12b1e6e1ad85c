// qvcal: the operator window for calibrating QV2 load transmitters.
#include <QApplication>
#include <QScreen>
#include <cstdio>
#include <cstring>

#include "base/user_folders.h"
#include "form/main_form.h"
#include "qvcal_version.h"
#include "ui/main_frm.h"

int main(int argc, char** argv) {
  // Answered before QApplication exists: a package check or a script has no display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("qvcal %s\n", QVCAL_VERSION);
    return 0;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Калибровка QV v.2.2"));
  qvcal::TMainForm::RememberSettingsIn(qvcal::UserSettingsFile());
  qvcal::TMainFrm MainFrm;
  if (const QScreen* screen = MainFrm.screen()) {
    const QRect area = screen->availableGeometry();
    MainFrm.move(area.center() - QPoint(MainFrm.width() / 2, MainFrm.height() / 2));
  }
  MainFrm.show();
  return app.exec();
}
