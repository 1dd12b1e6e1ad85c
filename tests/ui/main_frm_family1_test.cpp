// The window with a simulated first-family transmitter: connecting, the live current,
// capturing codes, downloading a table, the zero and erase commands, files and a lost link.
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QSignalSpy>
#include <QTimer>
#include <chrono>
#include <thread>

#include "qv2/qv2_table.h"
#include "tests/ui/window_fixture.h"

using qvcal::TMainFrm;
using qvcal::TPointItem;
using qvcal::TPointTable;
namespace sim = qvcal::sim;

namespace {

const QString kPointsError = QStringLiteral("Некорректно расставлены точки");
const QString kCannotWrite = QStringLiteral("Невозможно записать таблицу");
// A write the transmitter did not take says, after the table was read again, what it holds.
const QString kCannotWriteHeldBefore =
    kCannotWrite + QStringLiteral("\nВ датчике осталась прежняя таблица.");
const QString kOperationFailed = QStringLiteral("Ошибка при выполнении операции");

// Load that gives row Row an input code of 400 + 720 x Row (0..4000 over rows 0..5).
double LoadForRow(int Row) {
  return 2.0 * Row;
}

sim::TTable1Image RampImage(uint16_t Step) {
  std::vector<uint16_t> entries(4095);
  for (size_t k = 0; k < entries.size(); ++k) entries[k] = static_cast<uint16_t>(k * Step);
  return sim::MakeTable1Image(entries);
}

// The row of the file Name in a file dialog's list; invalid until the folder has been read.
QModelIndex FileIndex(const QListView& List, const QString& Name) {
  const QAbstractItemModel* model = List.model();
  if (!model) return {};
  const QModelIndexList found = model->match(model->index(0, 0, List.rootIndex()), Qt::DisplayRole,
                                             Name, 1, Qt::MatchExactly);
  return found.isEmpty() ? QModelIndex() : found.first();
}

QByteArray ReadAll(const QString& Path) {
  QFile f(Path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class MainFrmFamily1Test : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    sim::TSimConfig config;
    if (QByteArray(QTest::currentTestFunction()) == "connectShowsTheTransmitter") {
      config.Table1Active = true;
      config.Table1 = RampImage(3);
    }
    F.SetUp(1, config);
  }
  void cleanup() { F.TearDown(); }

  void connectShowsTheTransmitter() {
    F.Connect();
    TMainFrm* w = F.Window.get();
    QCOMPARE(F.LampColour(), qvcal::QtColour(qvcal::clGreen));
    QCOMPARE(F.Panel(0), QStringLiteral("SIM1 (reg)"));
    QCOMPARE(F.Panel(2), QStringLiteral("QV2.2"));
    QCOMPARE(F.Panel(3), QStringLiteral("Таблица активна"));
    QCOMPARE(w->Form->Detector->DeviceFamily(), 1);
    QCOMPARE(w->Label1->text(), QStringLiteral("Макс. нагрузка"));
    QCOMPARE(w->SetNull->text(), QStringLiteral("Установить нуль"));
    for (QWidget* c : w->Panel3->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      QVERIFY2(c->isEnabled(), qPrintable(c->objectName()));
    }
    QVERIFY(w->Mode24->isChecked());
    QVERIFY(w->PointTable->isEnabled());
    QCOMPARE(w->PointTable->EnabledItems(), 5);
    QCOMPARE(F.Item(5).Current, 20.0);
    QVERIFY(F.Watcher->Boxes.isEmpty());

    // Releasing the button goes back to idle; the rows stay as they were.
    F.Tick(1, 1.0);
    QTest::mouseClick(w->ConBtn, Qt::LeftButton);
    QVERIFY(!w->Form->Connected);
    QCOMPARE(F.LampColour(), qvcal::QtColour(qvcal::clRed));
    for (int i : {0, 2, 3}) QCOMPARE(F.Panel(i), QString());
    QVERIFY(!w->PointTable->isEnabled());
    QVERIFY(F.Item(1).Checked);
    QVERIFY(!w->Download->isEnabled());
    QVERIFY(w->ConBtn->isEnabled());
    QVERIFY(!w->Form->Detector->Running());
  }

  void inactiveTableAndIdentAreShown() {
    F.Sim->SetIdent("xxQV-longer-ident");
    F.Connect();
    QCOMPARE(F.Panel(2), QStringLiteral("xxQV-lon"));
    QCOMPARE(F.Panel(3), QStringLiteral("Таблица не активна"));
  }

  void liveCurrentFollowsTheTransmitter() {
    F.Connect();
    TMainFrm* w = F.Window.get();
    F.Sim->SetLoad(3.0);
    const int code = F.Sim->OutputCode();
    const QString mode24 = qvcal::FormatValue((static_cast<int64_t>(code) * 24) / 65535.0);
    const QString mode420 = qvcal::FormatValue((static_cast<int64_t>(code) * 16) / 65535.0 + 4);
    QTRY_COMPARE_WITH_TIMEOUT(w->InDataStatic->text(), mode24, qvcal::test::kConnectTimeoutMs);
    QTest::mouseClick(w->RadioButton1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w->InDataStatic->text(), mode420, qvcal::test::kConnectTimeoutMs);

    // The readings go on while a message box waits for the operator: the box below stays
    // open until the shown current has followed a new load.
    F.Watcher.reset();
    F.Sim->SetLoad(6.0);
    const QString later =
        qvcal::FormatValue((static_cast<int64_t>(F.Sim->OutputCode()) * 16) / 65535.0 + 4);
    bool followed = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      if (w->InDataStatic->text() == later) followed = true;
      if (followed || !answer.property("deadline").toDateTime().isValid() ||
          QDateTime::currentDateTime() > answer.property("deadline").toDateTime()) {
        box->button(QMessageBox::Ok)->click();
      }
    });
    answer.setProperty("deadline", QDateTime::currentDateTime().addSecs(15));
    answer.start(10);
    qvcal::ShowErrorBox(QStringLiteral("test"));
    QVERIFY(followed);
  }

  void tickingCapturesInputCodes() {
    F.Connect();
    TPointItem row = F.Tick(1, 2.5);
    QVERIFY(row.Checked);
    QCOMPARE(row.HwValue, F.Sim->InputCode());
    row = F.Tick(1, 2.5);
    QVERIFY(!row.Checked);
    QCOMPARE(row.HwValue, -1);
    // A transmitter that does not answer: the box is cleared again, without a message.
    F.Sim->SetFault(sim::TFault::NoAnswer, true, qvcal::qv2::kCmdInputCode);
    row = F.Tick(2, 4.0);
    QVERIFY(!row.Checked);
    QCOMPARE(row.HwValue, -1);
    F.Sim->ClearFaults();
    QVERIFY(F.Watcher->Boxes.isEmpty());
    // A change of the number of points drops every mark.
    F.Tick(3, 6.0);
    QTest::mouseClick(F.Window->CountControl->DownButton(), Qt::LeftButton);
    QCOMPARE(F.Window->PointTable->EnabledItems(), 4);
    for (int i = 0; i <= 4; ++i) QVERIFY(!F.Item(i).Checked);
  }

  void downloadWritesTheBuiltTable_data() {
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<bool>("mode24");
    QTest::newRow("all rows, 0..24") << QList<int>{0, 1, 2, 3, 4, 5} << true;
    QTest::newRow("inner rows, 0..24") << QList<int>{1, 2, 3, 4} << true;
    QTest::newRow("inner rows, 4..20") << QList<int>{1, 2, 3, 4} << false;
    QTest::newRow("ends only, 4..20") << QList<int>{0, 5} << false;
  }
  void downloadWritesTheBuiltTable() {
    QFETCH(QList<int>, rows);
    QFETCH(bool, mode24);
    F.Connect();
    TMainFrm* w = F.Window.get();
    if (!mode24) QTest::mouseClick(w->RadioButton1, Qt::LeftButton);
    qvcal::qv2::TTable expected;
    for (int r : rows) {
      const TPointItem item = F.Tick(r, LoadForRow(r));
      QVERIFY(item.Checked);
      QVERIFY(expected.AppendPoint(static_cast<uint16_t>(item.HwValue), mode24, item.Current));
    }
    if (!rows.contains(0)) QVERIFY(expected.PrependZeroPoint(mode24));
    if (!rows.contains(5)) QVERIFY(expected.AppendExtrapolatedPoint());
    QVERIFY(expected.BuildImage(mode24));

    QSignalSpy progress(w->ProgressBar, &QProgressBar::valueChanged);
    bool panelShown = false;
    QObject::connect(w->ProgressBar, &QProgressBar::valueChanged,
                     [&] { panelShown = panelShown || w->DownloadPanel->isVisible(); });
    QTest::mouseClick(w->Download, Qt::LeftButton);
    QVERIFY(F.Watcher->Texts().isEmpty());
    const sim::TTable1Image held = F.Sim->Table1Image();
    QVERIFY(std::equal(held.begin(), held.end(), expected.Image.begin()));
    QVERIFY(panelShown);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(w->ProgressBar->value(), 15);
    QVERIFY(w->DownloadPanel->isHidden());
    // A fresh connection's texts, and the rows start again without marks.
    QCOMPARE(F.Panel(3), QStringLiteral("Таблица активна"));
    for (int i = 0; i <= 5; ++i) {
      QVERIFY(!F.Item(i).Checked);
      QCOMPARE(F.Item(i).HwValue, -1);
    }
    QVERIFY(w->Form->Conn.Dev2()->Table.Points.empty());
    // The poll job runs again.
    F.Sim->ResetCounters();
    QTRY_VERIFY_WITH_TIMEOUT(F.Sim->RequestCount(qvcal::qv2::kCmdOutputCode) > 2,
                             qvcal::test::kConnectTimeoutMs);
  }

  void downloadFailuresKeepTheRows() {
    F.Connect();
    TMainFrm* w = F.Window.get();
    const sim::TTable1Image before = F.Sim->Table1Image();
    // No mark: nothing to extend from.
    QTest::mouseClick(w->Download, Qt::LeftButton);
    QCOMPARE(F.Watcher->Texts(), QStringList{kPointsError});
    QVERIFY(F.Sim->Table1Image() == before);

    // A current outside the 4..20 mA range.
    F.Watcher->Clear();
    QTest::mouseClick(w->RadioButton1, Qt::LeftButton);
    for (int r : {1, 2, 3}) F.Tick(r, LoadForRow(r));
    F.TypeIntoCell(3, 1, QStringLiteral("21"));
    const int code2 = F.Item(2).HwValue;
    QTest::mouseClick(w->Download, Qt::LeftButton);
    QCOMPARE(F.Watcher->Texts(), QStringList{kPointsError});
    QVERIFY(F.Sim->Table1Image() == before);
    QVERIFY(F.Item(2).Checked);
    QCOMPARE(F.Item(2).HwValue, code2);
    QCOMPARE(F.Item(3).Current, 21.0);

    // The transmitter never gets ready: nothing written, the rows wait for another try.
    F.Watcher->Clear();
    F.TypeIntoCell(3, 1, QStringLiteral("13.6"));
    F.Sim->SetFault(sim::TFault::NeverReady, true);
    QTest::mouseClick(w->Download, Qt::LeftButton);
    QCOMPARE(F.Watcher->Texts(), QStringList{kCannotWriteHeldBefore});
    QVERIFY(w->DownloadPanel->isHidden());
    QVERIFY(F.Item(2).Checked);
    QCOMPARE(F.Item(2).HwValue, code2);
    QVERIFY(w->Form->Conn.Dev2()->Table.Points.empty());

    // Once it is ready again the same rows are written.
    F.Watcher->Clear();
    F.Sim->ClearFaults();
    QTest::mouseClick(w->Download, Qt::LeftButton);
    QVERIFY(F.Watcher->Texts().isEmpty());
    QVERIFY(F.Sim->Table1Active());
    QVERIFY(!F.Item(2).Checked);
    QVERIFY(w->Form->Connected);
  }

  void zeroAndEraseCommands() {
    F.Sim->SetTable1(RampImage(5), true);
    F.Connect();
    TMainFrm* w = F.Window.get();
    F.Sim->SetLoad(1.0);
    QTest::mouseClick(w->SetNull, Qt::LeftButton);
    QVERIFY(F.Sim->ZeroShift() != 0);
    QTest::mouseClick(w->ResetNull, Qt::LeftButton);
    QCOMPARE(F.Sim->ZeroShift(), 0);
    QCOMPARE(F.Panel(3), QStringLiteral("Таблица активна"));
    // The erase asks first: "no" leaves the table, "yes" erases it.
    F.Watcher->AnswerYes = false;
    QTest::mouseClick(w->EraseTable, Qt::LeftButton);
    QCOMPARE(F.Watcher->Questions.size(), 1);
    const qvcal::test::TBoxRecord question = F.Watcher->Questions.first();
    QCOMPARE(question.Text, QString::fromUtf8(qvcal::TMainForm::kEraseQuestion));
    QCOMPARE(question.Title, QString::fromUtf8(qvcal::TMainForm::kConfirmTitle));
    QCOMPARE(question.Icon, QMessageBox::Question);
    QCOMPARE(question.ButtonCount, 2);
    QVERIFY(!question.HasOwner);
    QVERIFY(F.Sim->Table1Active());
    F.Watcher->AnswerYes = true;
    QTest::mouseClick(w->EraseTable, Qt::LeftButton);
    QCOMPARE(F.Panel(3), QStringLiteral("Таблица не активна"));
    QVERIFY(!F.Sim->Table1Active());
    QVERIFY(w->Form->Connected);
    QVERIFY(F.Watcher->Boxes.isEmpty());
  }

  void unansweredCommandReconnects_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("command");
    QTest::newRow("set zero") << "SetNull" << int(qvcal::qv2::kCmdSetZero);
    QTest::newRow("reset zero") << "ResetNull" << int(qvcal::qv2::kCmdResetZero);
    QTest::newRow("erase") << "EraseTable" << int(qvcal::qv2::kCmdEraseTable);
  }
  void unansweredCommandReconnects() {
    QFETCH(QString, button);
    QFETCH(int, command);
    F.Connect();
    TMainFrm* w = F.Window.get();
    F.Tick(1, 1.0);
    F.Sim->SetFault(sim::TFault::NoAnswer, true, command, 1);
    QSignalSpy searching(w->ConBtn, &QToolButton::toggled);
    QTest::mouseClick(w->findChild<QPushButton*>(button), Qt::LeftButton);
    // The window went back to searching (the button up and down again) and found it again.
    QCOMPARE(searching.size(), 2);
    QVERIFY(w->ConBtn->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(w->Form->Connected, qvcal::test::kConnectTimeoutMs);
    QVERIFY(!F.Item(1).Checked);
    QVERIFY(F.Watcher->Boxes.isEmpty());
  }

  void saveAndLoadFiles() {
    F.Sim->SetTable1(RampImage(7), true);
    F.Connect();
    TMainFrm* w = F.Window.get();
    QTemporaryDir files;
    const QString saved = files.filePath(QStringLiteral("bench.trr"));
    QStringList asked;
    QString answer = saved;
    w->ExecFileDialog = [&](QFileDialog& Dialog) {
      asked << Dialog.objectName();
      return answer;
    };
    QTest::mouseClick(w->SaveBtn, Qt::LeftButton);
    const QByteArray file = ReadAll(saved);
    QCOMPARE(file.size(), 8197);
    QCOMPARE(file.left(5), QByteArray("QV2.x"));
    const sim::TTable1Image image = RampImage(7);
    QVERIFY(F.Sim->Table1Image() == image);
    for (int i = 0; i < sim::kTable1Bytes; ++i) {
      if (static_cast<uint8_t>(file[5 + i]) != image[i]) QFAIL(qPrintable(QString::number(i)));
    }

    // Loading writes the file's table into the transmitter, with progress.
    F.Sim->SetTable1(RampImage(2), false);
    QSignalSpy progress(w->ProgressBar, &QProgressBar::valueChanged);
    w->ProgressBar->setValue(0);
    QTest::mouseClick(w->LoadBtn, Qt::LeftButton);
    QVERIFY(F.Sim->Table1Image() == image);
    QVERIFY(progress.size() > 1);
    QVERIFY(w->DownloadPanel->isHidden());
    QCOMPARE(asked, (QStringList{QStringLiteral("SaveDialog"), QStringLiteral("OpenDialog")}));
    QVERIFY(F.Watcher->Boxes.isEmpty());

    // Cancelled dialogs change nothing.
    answer.clear();
    F.Sim->ResetCounters();
    QTest::mouseClick(w->SaveBtn, Qt::LeftButton);
    QTest::mouseClick(w->LoadBtn, Qt::LeftButton);
    QCOMPARE(F.Sim->RequestCount(qvcal::qv2::kCmdReadTable), 0u);
    QCOMPARE(F.Sim->RequestCount(qvcal::qv2::kCmdLoadTable), 0u);
    QVERIFY(F.Watcher->Boxes.isEmpty());

    // A file that cannot be written, or one of the other family, is reported.
    answer = files.filePath(QStringLiteral("missing/folder/x.trr"));
    QTest::mouseClick(w->SaveBtn, Qt::LeftButton);
    QCOMPARE(F.Watcher->Texts(), QStringList{kOperationFailed});
    QFile other(files.filePath(QStringLiteral("other.trr")));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write(QByteArray("QV2.3") + QByteArray(64, '\xff'));
    other.close();
    answer = other.fileName();
    F.Watcher->Clear();
    QTest::mouseClick(w->LoadBtn, Qt::LeftButton);
    QCOMPARE(F.Watcher->Texts(), QStringList{QStringLiteral("Файл не соотвествует типу датчика")});
    QVERIFY(F.Sim->Table1Image() == image);
  }

  // "Загрузить из файла" through the real open dialog, answered as an operator answers it;
  // then one click on a row's box, which must take effect: only input made while the load
  // ran is dropped.
  void theFirstClickAfterALoadThroughTheDialogActs_data() {
    QTest::addColumn<bool>("doubleClick");
    // Typing the name opens the name field's completion list, which Return leaves open.
    QTest::newRow("name typed, Return") << false;
    QTest::newRow("file double-clicked") << true;
  }
  void theFirstClickAfterALoadThroughTheDialogActs() {
    QFETCH(bool, doubleClick);
    F.Sim->SetTable1(RampImage(7), true);
    F.Connect();
    TMainFrm* w = F.Window.get();
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("bench.trr"));
    const auto runDialog = w->ExecFileDialog;
    w->ExecFileDialog = [&](QFileDialog&) { return path; };
    QTest::mouseClick(w->SaveBtn, Qt::LeftButton);
    QCOMPARE(ReadAll(path).size(), 8197);
    F.Sim->SetTable1(RampImage(2), false);

    w->ExecFileDialog = runDialog;
    bool answered = false;
    QTimer operatorHand;
    operatorHand.setInterval(20);
    QObject::connect(&operatorHand, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (answered || !dialog || !dialog->isVisible()) return;
      if (dialog->directory().absolutePath() != files.path()) {
        dialog->setDirectory(files.path());
        return;
      }
      if (doubleClick) {
        auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
        const QModelIndex file =
            list ? FileIndex(*list, QStringLiteral("bench.trr")) : QModelIndex();
        if (!file.isValid()) return;  // the folder is still being read
        answered = true;
        const QPoint at = list->visualRect(file).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
      } else {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) return;
        answered = true;
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("bench.trr"));
        QTest::keyClick(name, Qt::Key_Return);
      }
    });
    operatorHand.start();
    QTest::mouseClick(w->LoadBtn, Qt::LeftButton);
    operatorHand.stop();
    QVERIFY(answered);
    QTRY_VERIFY_WITH_TIMEOUT(F.Sim->Table1Image() == RampImage(7),
                             qvcal::test::kOperationTimeoutMs);
    QTRY_VERIFY(!w->Form->Busy());
    QVERIFY(F.Watcher->Boxes.isEmpty());
    QVERIFY2(!QApplication::activePopupWidget(), "a popup of the dialog outlived it");

    // The click as the display server gives it: through the window, where a popup left open
    // would take it.
    F.Sim->SetLoad(LoadForRow(1));
    const QPoint box = w->PointTable->mapTo(w, TPointTable::BoxCell(1).center());
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, box);
    QVERIFY(F.Item(1).Checked);
  }

  void lostLinkLeadsBackToSearching() {
    F.Connect();
    TMainFrm* w = F.Window.get();
    F.Tick(2, 4.0);
    F.Sim->Disconnect();
    QTRY_VERIFY_WITH_TIMEOUT(!w->Form->Connected, qvcal::test::kConnectTimeoutMs);
    QVERIFY(w->ConBtn->isChecked());
    QCOMPARE(w->PointTable->EnabledItems(), -1);
    QCOMPARE(F.LampColour(), qvcal::QtColour(qvcal::clRed));
    QVERIFY(!w->Download->isEnabled());
    QVERIFY(w->Form->Detector->Running());
    // Plugged in again: discovery finds it and the same device object reconnects.
    qvcal::qv2::QV2Dev* dev = w->Form->Conn.Dev2();
    QVERIFY(F.Sim->Start());
    QTRY_VERIFY_WITH_TIMEOUT(w->Form->Connected, qvcal::test::kConnectTimeoutMs);
    QCOMPARE(w->Form->Conn.Dev2(), dev);
    QCOMPARE(w->PointTable->EnabledItems(), 5);
    QCOMPARE(F.LampColour(), qvcal::QtColour(qvcal::clGreen));
    QVERIFY(F.Watcher->Boxes.isEmpty());
  }

  void closingDuringAHandlerWaitsForItsEnd() {
    F.Connect();
    TMainFrm* w = F.Window.get();
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("late.trr"));
    bool stillUp = false;
    w->ExecFileDialog = [&](QFileDialog&) {
      // The operator's close arrives while the save handler is under way.
      w->close();
      stillUp = w->Form->Detector != nullptr && !w->Sink.Closing();
      return path;
    };
    QTest::mouseClick(w->SaveBtn, Qt::LeftButton);
    QVERIFY(stillUp);
    QCOMPARE(ReadAll(path).size(), 8197);  // the save went through whole
    QTRY_VERIFY_WITH_TIMEOUT(w->Sink.Closing(), 5000);
    QVERIFY(!w->Form->Detector);
    QVERIFY(!w->isVisible());
  }

  // The transmitter stops taking bytes halfway through a download and the operator closes the
  // window meanwhile: the transfer fails by the port's write deadline, says so, and the window
  // closes once it has.
  void closingDuringAStalledTransferClosesOnceItHasFailed() {
    F.Connect();
    TMainFrm* w = F.Window.get();
    for (int r : {0, 5}) QVERIFY(F.Tick(r, LoadForRow(r)).Checked);
    F.Sim->StallAfterChunk(3);
    sim::TSimulator* simulator = F.Sim.get();
    std::thread operatorHand([simulator, w] {
      // The close comes as the window system's does: queued for the window's thread.
      if (simulator->WaitFor([simulator] { return simulator->Stalled(); },
                             std::chrono::seconds(10))) {
        QMetaObject::invokeMethod(
            w, [w] { w->close(); }, Qt::QueuedConnection);
      }
    });
    QTest::mouseClick(w->Download, Qt::LeftButton);
    operatorHand.join();
    QVERIFY(F.Sim->Stalled());
    QCOMPARE(F.Watcher->Texts().size(), 1);
    QVERIFY2(F.Watcher->Texts().first().startsWith(kCannotWrite),
             qPrintable(F.Watcher->Texts().first()));
    QTRY_VERIFY_WITH_TIMEOUT(w->Sink.Closing(), 5000);
    QVERIFY(!w->isVisible());
    QVERIFY(!w->Form->Detector);
  }

  void closingWhileConnectedStopsEverything() {
    F.Connect();
    F.Window->close();
    QVERIFY(F.Window->Sink.Closing());
    QVERIFY(!F.Window->Form->Detector);
    QVERIFY(!F.Window->Form->Conn.Dev2());
    // The transmitter hears nothing more.
    F.Sim->ResetCounters();
    QVERIFY(!F.Sim->WaitFor([&] { return F.Sim->ExchangeCount() > 0; },
                            std::chrono::milliseconds(300)));
  }

 private:
  qvcal::test::TWindowFixture F;
};

QTEST_MAIN(MainFrmFamily1Test)
#include "main_frm_family1_test.moc"
