// The window with a simulated second-family transmitter: its captions, the live current, the
// download with its refusals, the zero correction, files and a lost link.
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include "qv2_1/qv2_1_table.h"
#include "tests/ui/window_fixture.h"

using qvcal::TMainFrm;
using qvcal::TPointItem;
namespace sim = qvcal::sim;

namespace {

const QString kPointsError = QStringLiteral("Некорректно расставлены точки");
const QString kCannotWrite = QStringLiteral("Невозможно записать таблицу");
// A write the transmitter did not take says, after the table was read again, what it holds.
const QString kCannotWriteHeldBefore =
    kCannotWrite + QStringLiteral("\nВ датчике осталась прежняя таблица.");
const QString kTooMany = QStringLiteral("Превышено допустимое количество точек");
const QString kNoZero = QStringLiteral("Не указан ноль");
const QString kOperationFailed = QStringLiteral("Ошибка при выполнении операции");

using TPairs = std::vector<std::pair<uint16_t, uint16_t>>;

}  // namespace

class MainFrmFamily2Test : public QObject {
  Q_OBJECT

 private slots:
  void init() { F.SetUp(2); }
  void cleanup() { F.TearDown(); }

  void connectAdaptsTheWindow() {
    F.Connect();
    TMainFrm* w = F.Window.get();
    QCOMPARE(w->Form->Detector->DeviceFamily(), 2);
    QCOMPARE(F.Panel(2), QStringLiteral("QV Stand"));
    QCOMPARE(F.Panel(3), QStringLiteral("Таблица активна"));
    QCOMPARE(w->Label1->text(), QStringLiteral("Ном. нагрузка"));
    QCOMPARE(w->SetNull->text(), QStringLiteral("Корректировка нуля"));
    for (QWidget* c : {static_cast<QWidget*>(w->ResetNull), static_cast<QWidget*>(w->EraseTable),
                       static_cast<QWidget*>(w->RadioButton1), static_cast<QWidget*>(w->Mode24)}) {
      QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
    }
    QVERIFY(w->Mode24->isChecked());
    QVERIFY(w->Download->isEnabled());
    QVERIFY(w->SetNull->isEnabled());
    QCOMPARE(F.LampColour(), qvcal::QtColour(qvcal::clGreen));

    // The default table puts 4 mA at code 1000 and 20 mA at 20000: load 5 gives 12 mA.
    F.Sim->SetLoad(5.0);
    QTRY_COMPARE_WITH_TIMEOUT(w->InDataStatic->text(), QStringLiteral("12.00"),
                              qvcal::test::kConnectTimeoutMs);

    // A first-family transmitter on the bench next: its captions and controls come back.
    QTest::mouseClick(w->ConBtn, Qt::LeftButton);
    QVERIFY(!w->Form->Connected);
    F.Sim.reset();
    F.Sim = std::make_unique<sim::TSimulator>(sim::TSimConfig{});
    QVERIFY(F.Sim->Start());
    QVERIFY(F.Sim->Register("SIM1"));
    F.Connect();
    QCOMPARE(w->Form->Detector->DeviceFamily(), 1);
    QCOMPARE(w->Label1->text(), QStringLiteral("Макс. нагрузка"));
    QCOMPARE(w->SetNull->text(), QStringLiteral("Установить нуль"));
    for (QWidget* c : w->Panel3->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      QVERIFY2(c->isEnabled(), qPrintable(c->objectName()));
    }
  }

  void downloadWritesTheMarkedPoints() {
    F.Connect();
    TMainFrm* w = F.Window.get();
    TPairs pairs;
    for (int r : {0, 2, 3, 5}) {
      const TPointItem item = F.Tick(r, 2.0 * r);
      QVERIFY(item.Checked);
      pairs.emplace_back(static_cast<uint16_t>(item.HwValue),
                         static_cast<uint16_t>(qvcal::qv2_1::OutputCodeForCurrent(item.Current)));
    }
    QSignalSpy progress(w->ProgressBar, &QProgressBar::valueChanged);
    QTest::mouseClick(w->Download, Qt::LeftButton);
    QVERIFY(F.Watcher->Boxes.isEmpty());
    QVERIFY(F.Sim->Table2Image() == sim::MakeTable2Image(pairs));
    QCOMPARE(w->ProgressBar->value(), 15);
    QVERIFY(!progress.isEmpty());
    QVERIFY(w->DownloadPanel->isHidden());
    for (int i = 0; i <= 5; ++i) QVERIFY(!F.Item(i).Checked);
    // The live current now follows the new table.
    F.Sim->SetLoad(6.0);  // row 3's load
    QTRY_COMPARE_WITH_TIMEOUT(w->InDataStatic->text(), QStringLiteral("13.60"),
                              qvcal::test::kConnectTimeoutMs);
  }

  void downloadRefusalsKeepTheRows() {
    F.Connect();
    TMainFrm* w = F.Window.get();
    const sim::TTable2Image before = F.Sim->Table2Image();
    w->CountControl->SetPosition(20);
    w->Form->CountControlClick(w->CountControl->Position());
    for (int r = 0; r < 16; ++r) QVERIFY(F.Tick(r, 0.5 * r).Checked);
    QTest::mouseClick(w->Download, Qt::LeftButton);
    QCOMPARE(F.Watcher->Texts(), QStringList{kTooMany});
    QVERIFY(F.Sim->Table2Image() == before);
    QVERIFY(F.Item(15).Checked);

    // Fifteen are accepted.
    F.Watcher->Clear();
    QVERIFY(!F.Tick(15, 7.5).Checked);
    TPairs pairs;
    for (int r = 0; r < 15; ++r) {
      pairs.emplace_back(
          static_cast<uint16_t>(F.Item(r).HwValue),
          static_cast<uint16_t>(qvcal::qv2_1::OutputCodeForCurrent(F.Item(r).Current)));
    }
    F.TypeIntoCell(4, 1, QStringLiteral("50"));
    QTest::mouseClick(w->Download, Qt::LeftButton);
    // The current too far from 4 mA is reported as an error of its own; nothing is sent.
    QCOMPARE(F.Watcher->Boxes.size(), 1);
    QCOMPARE(F.Watcher->Boxes.first().Title, QStringLiteral("Ошибка"));
    QCOMPARE(F.Watcher->Boxes.first().Icon, QMessageBox::Critical);
    QVERIFY(F.Sim->Table2Image() == before);
    QVERIFY(F.Item(4).Checked);

    F.Watcher->Clear();
    F.TypeIntoCell(4, 1, qvcal::FormatValue(4.0 + 16.0 / 20 * 4));
    F.Sim->SetFault(sim::TFault::RefuseTable, true);
    QTest::mouseClick(w->Download, Qt::LeftButton);
    QCOMPARE(F.Watcher->Texts(), QStringList{kCannotWriteHeldBefore});
    QVERIFY(F.Item(4).Checked);

    F.Watcher->Clear();
    F.Sim->ClearFaults();
    QTest::mouseClick(w->Download, Qt::LeftButton);
    QVERIFY(F.Watcher->Boxes.isEmpty());
    QVERIFY(F.Sim->Table2Image() == sim::MakeTable2Image(pairs));
    QVERIFY(!F.Item(4).Checked);
  }

  void zeroCorrectionNeedsAFourMilliampereRow() {
    F.Connect();
    TMainFrm* w = F.Window.get();
    QTest::mouseClick(w->SetNull, Qt::LeftButton);
    QCOMPARE(F.Watcher->Texts(), QStringList{kNoZero});

    F.Watcher->Clear();
    F.Tick(0, 0.5);
    F.TypeIntoCell(0, 1, QStringLiteral("4.001"));
    QTest::mouseClick(w->SetNull, Qt::LeftButton);
    QCOMPARE(F.Watcher->Texts(), QStringList{kNoZero});

    // The row at exactly 4.00 mA moves the table's 4 mA point to that row's code.
    F.Watcher->Clear();
    F.TypeIntoCell(0, 1, QStringLiteral("4"));
    const int zero = F.Item(0).HwValue;
    QVERIFY(zero > 0);
    QTest::mouseClick(w->SetNull, Qt::LeftButton);
    QVERIFY(F.Watcher->Boxes.isEmpty());
    const int shift = 1000 - zero;
    QVERIFY(F.Sim->Table2Image() ==
            sim::MakeTable2Image(TPairs{{static_cast<uint16_t>(1000 - shift), 0},
                                        {static_cast<uint16_t>(20000 - shift), 26010}}));
    // The rows are left as they were.
    QVERIFY(F.Item(0).Checked);

    F.Sim->SetFault(sim::TFault::NoAnswer, true, 112);
    QTest::mouseClick(w->SetNull, Qt::LeftButton);
    QCOMPARE(F.Watcher->Texts(), QStringList{kOperationFailed});
  }

  // Seen at the bench: after an error box and a zero correction the table buttons seemed to do
  // nothing. Here the window's own file dialogs (kept between uses, not a test's answer) open,
  // are answered like an operator would, and the buttons act.
  void tableButtonsActAfterAnErrorBoxAndAZeroCorrection() {
    F.Connect();
    TMainFrm* w = F.Window.get();
    QTest::mouseClick(w->SetNull, Qt::LeftButton);
    QCOMPARE(F.Watcher->Texts(), QStringList{kNoZero});
    F.Watcher->Clear();
    const int zero = F.Tick(0, 0.5).HwValue;
    QTest::mouseClick(w->SetNull, Qt::LeftButton);
    QVERIFY(F.Watcher->Boxes.isEmpty());
    const sim::TTable2Image corrected = F.Sim->Table2Image();
    QVERIFY(corrected != sim::DefaultTable2Image());

    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("corrected.trr"));
    QString answer;  // empty: cancel
    int dialogsSeen = 0;
    QTimer operatorAtTheDialog;
    QObject::connect(&operatorAtTheDialog, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible()) return;
      ++dialogsSeen;
      if (answer.isEmpty()) {
        dialog->reject();
      } else {
        // The folder, then the name typed into the name field (which has the focus, so
        // selectFile would leave its text alone).
        dialog->setDirectory(QFileInfo(answer).absolutePath());
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {
          dialog->reject();  // no file then, which the checks below report
          return;
        }
        name->setText(QFileInfo(answer).fileName());
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, as its button does
      }
    });
    operatorAtTheDialog.start(10);

    answer = path;
    QTest::mouseClick(w->SaveBtn, Qt::LeftButton);
    QCOMPARE(dialogsSeen, 1);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QCOMPARE(bytes.size(), 69);
    QCOMPARE(bytes.mid(5), QByteArray(reinterpret_cast<const char*>(corrected.data()), 64));

    // Opening and cancelling the other dialog changes nothing; saving again still asks.
    answer.clear();
    QTest::mouseClick(w->LoadBtn, Qt::LeftButton);
    QCOMPARE(dialogsSeen, 2);
    QTest::mouseClick(w->SaveBtn, Qt::LeftButton);
    QCOMPARE(dialogsSeen, 3);
    QVERIFY(F.Watcher->Questions.isEmpty());

    // The rows ticked next, with the corrected zero row, are written.
    TPairs pairs{{static_cast<uint16_t>(zero), 0}};
    for (int r : {2, 4}) {
      const TPointItem item = F.Tick(r, 2.0 * r);
      pairs.emplace_back(static_cast<uint16_t>(item.HwValue),
                         static_cast<uint16_t>(qvcal::qv2_1::OutputCodeForCurrent(item.Current)));
    }
    QTest::mouseClick(w->Download, Qt::LeftButton);
    QVERIFY(F.Watcher->Boxes.isEmpty());
    QVERIFY(F.Sim->Table2Image() == sim::MakeTable2Image(pairs));
    QVERIFY(!F.Item(2).Checked);
  }

  // Return held down since before a box opened (a key that stuck, or held a moment too long)
  // reaches it as a stream of auto-repeats: they answer neither the error box nor the save
  // dialog, which stay open until a new press. (The repeats used to accept every dialog the
  // moment it opened: the save went through under the default name, unseen.)
  void aHeldReturnAnswersNeitherABoxNorAFileDialog() {
    F.Connect();
    TMainFrm* w = F.Window.get();
    F.Watcher.reset();  // this test answers the boxes itself
    QTemporaryDir files;
    const QString defaultFile = files.filePath(QStringLiteral("QV.trr"));
    QStringList seen;  // per dialog: its kind, open after the repeats, saved before the press
    QSet<QWidget*> handled;
    QTimer operatorHoldsReturn;
    QObject::connect(&operatorHoldsReturn, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || !modal->isVisible() || handled.contains(modal)) return;
      handled.insert(modal);
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (dialog) dialog->setDirectory(files.path());
      QWidget* target = modal->focusWidget() ? modal->focusWidget() : modal;
      auto returnKey = [&](bool Repeat) {
        QTest::simulateEvent(target, true, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"),
                             Repeat);
        QTest::simulateEvent(target, false, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"),
                             Repeat);
      };
      for (int i = 0; i < 10; ++i) returnKey(true);
      seen << QStringLiteral("%1 open=%2 saved=%3")
                  .arg(dialog ? QStringLiteral("file dialog") : QStringLiteral("box"))
                  .arg(modal->isVisible())
                  .arg(QFile::exists(defaultFile));
      returnKey(false);
      seen << QStringLiteral("closed by a new press=%1").arg(!modal->isVisible());
    });
    operatorHoldsReturn.start(10);

    QTest::mouseClick(w->SetNull, Qt::LeftButton);  // no 4 mA row ticked: the error box
    QTest::mouseClick(w->SaveBtn, Qt::LeftButton);
    const QStringList expected{
        QStringLiteral("box open=1 saved=0"), QStringLiteral("closed by a new press=1"),
        QStringLiteral("file dialog open=1 saved=0"), QStringLiteral("closed by a new press=1")};
    QCOMPARE(seen, expected);
    // The new press accepted the dialog: the table was saved under the name it offered.
    QFile saved(defaultFile);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll().left(5), QByteArray("QV2.3"));
  }

  void filesFillTheImageForTheNextDownload() {
    const TPairs filePairs{{500, 0}, {9000, 13005}, {30000, 26010}};
    F.Sim->SetTable2Image(sim::MakeTable2Image(filePairs));
    F.Connect();
    TMainFrm* w = F.Window.get();
    QTemporaryDir files;
    QString answer = files.filePath(QStringLiteral("qv21.trr"));
    w->ExecFileDialog = [&](QFileDialog&) { return answer; };
    QTest::mouseClick(w->SaveBtn, Qt::LeftButton);
    QFile saved(answer);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QCOMPARE(bytes.size(), 69);
    QCOMPARE(bytes.left(5), QByteArray("QV2.3"));
    const sim::TTable2Image image = sim::MakeTable2Image(filePairs);
    QCOMPARE(bytes.mid(5), QByteArray(reinterpret_cast<const char*>(image.data()), 64));

    // Another table in the device; the file is loaded, then written with no row marked.
    F.Sim->SetTable2Image(sim::DefaultTable2Image());
    QTest::mouseClick(w->LoadBtn, Qt::LeftButton);
    QVERIFY(F.Sim->Table2Image() == sim::DefaultTable2Image());
    QTest::mouseClick(w->Download, Qt::LeftButton);
    QVERIFY(F.Watcher->Boxes.isEmpty());
    QVERIFY(F.Sim->Table2Image() == image);

    // A first-family file: the device object's own message, and only that.
    QFile other(files.filePath(QStringLiteral("first.trr")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write(QByteArray("QV2.x") + QByteArray(8192, '\0'));
    other.close();
    answer = other.fileName();
    QTest::mouseClick(w->LoadBtn, Qt::LeftButton);
    QCOMPARE(F.Watcher->Texts(), QStringList{QStringLiteral("Файл не соотвествует типу датчика")});
    QVERIFY(!F.Watcher->Boxes.first().HasOwner);
  }

  void lostLinkLeadsBackToSearching() {
    F.Connect();
    TMainFrm* w = F.Window.get();
    F.Sim->Disconnect();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Form->Connected, qvcal::test::kConnectTimeoutMs);
    QVERIFY(w->ConBtn->isChecked());
    QCOMPARE(w->PointTable->EnabledItems(), -1);
    QVERIFY(F.Sim->Start());
    QTRY_VERIFY_WITH_TIMEOUT(w->Form->Connected, qvcal::test::kConnectTimeoutMs);
    QCOMPARE(F.Panel(2), QStringLiteral("QV Stand"));
    QVERIFY(F.Watcher->Boxes.isEmpty());
  }

  void closingWhileConnectedStopsEverything() {
    F.Connect();
    F.Window->close();
    QVERIFY(!F.Window->Form->Detector);
    QVERIFY(!F.Window->Form->Conn.Dev2_1());
  }

 private:
  qvcal::test::TWindowFixture F;
};

QTEST_MAIN(MainFrmFamily2Test)
#include "main_frm_family2_test.moc"
