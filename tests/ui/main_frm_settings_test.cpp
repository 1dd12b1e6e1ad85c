// The Qt window remembers its settings across a restart: the operator sets them through the
// widgets, closes the window, and a new window shows them again.
#include <QTemporaryDir>
#include <QTest>

#include "tests/ui/window_fixture.h"

using namespace qvcal;

// Runs the main window twice against one temporary settings file. The first window is driven
// through its widgets the way an operator would and then closed; the second, fresh window must
// show the same port, mode, load and count. Each data row pairs the text typed into the load field
// with the text and the number the second window should hold. RememberSettingsIn is set before
// either fixture and called again with an empty value when the test ends.
class MainFrmSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void settingsSurviveARestart_data() {
    QTest::addColumn<QString>("typedLoad");
    QTest::addColumn<QString>("shownLoad");
    QTest::addColumn<double>("stress");
    QTest::newRow("full") << "12.50"
                          << "12.50" << 12.5;
    QTest::newRow("short") << "5.5"
                           << "5.5" << 5.5;
  }
  void settingsSurviveARestart() {
    QFETCH(QString, typedLoad);
    QFETCH(QString, shownLoad);
    QFETCH(double, stress);
    QTemporaryDir config;
    // The settings file lives inside the temporary directory, which QTemporaryDir removes when
    // config goes out of scope.
    TMainForm::RememberSettingsIn(config.filePath("qvcal/qvcal.conf").toStdString());
    {
      test::TWindowFixture f;
      f.SetUp(0);
      TMainFrm* w = f.Window.get();
      QTest::mouseClick(w->SetPortBox, Qt::LeftButton);
      w->SetPortEdt->setEditText(QStringLiteral("ttyACM7"));
      w->Form->EnableControls();  // as once a transmitter is connected
      QTest::mouseClick(w->RadioButton1, Qt::LeftButton);
      w->StressEdit->setFocus();
      w->StressEdit->selectAll();
      // Selecting all and then deleting empties the field, so the typed load replaces its previous
      // text.
      QTest::keyClick(w->StressEdit, Qt::Key_Delete);
      w->StressEdit->home(false);
      QTest::keyClicks(w->StressEdit, typedLoad);
      for (int i = 0; i < 4; ++i) QTest::mouseClick(w->CountControl->UpButton(), Qt::LeftButton);
      // close() returns true only if the window accepted the close event.
      QVERIFY(w->close());
      f.TearDown();
    }
    {
      test::TWindowFixture f;
      f.SetUp(0);
      TMainFrm* w = f.Window.get();
      QVERIFY(w->SetPortBox->isChecked());
      QVERIFY(w->SetPortEdt->isVisible());
      QCOMPARE(w->SetPortBox->y(), 76);
      QCOMPARE(w->SetPortEdt->currentText(), QStringLiteral("ttyACM7"));
      // The typed name ttyACM7 reaches the detector as /dev/ttyACM7.
      QCOMPARE(w->Form->Detector->ManualPortPath(), std::string("/dev/ttyACM7"));
      QVERIFY(w->RadioButton1->isChecked());
      QVERIFY(!w->Mode24->isChecked());
      QCOMPARE(w->StressEdit->text(), shownLoad);
      QCOMPARE(w->PointTable->Stress(), stress);
      QCOMPARE(w->CountControl->Position(), 9);
      QCOMPARE(w->CountEdit->text(), QStringLiteral("9"));
      QCOMPARE(w->PointTable->EnabledItems(), 9);
      f.TearDown();
    }
    TMainForm::RememberSettingsIn({});
  }
};

QTEST_MAIN(MainFrmSettingsTest)
#include "main_frm_settings_test.moc"
