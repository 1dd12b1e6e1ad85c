// The Qt window's lab dialogs against the simulator: the three buttons open them; the serial
// asked for before the first table write is typed into the transmitter dialog and is in the
// record; one whole verification (each load put on and confirmed) ends with its verdict shown
// and recorded, and the journal dialog puts the table found before a write back into the
// transmitter.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "form/form_layout.h"
#include "journal/journal_file.h"
#include "tests/ui/window_fixture.h"
#include "ui/journal_dialog.h"
#include "ui/status_bar.h"
#include "ui/transmitter_dialog.h"
#include "ui/verify_dialog.h"

using qvcal::TJournalDialog;
using qvcal::TMainFrm;
using qvcal::TVerifyDialog;

// Each test slot gets a new journal file in its own temporary directory and a window fixture set
// up with 1.
class LabDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    JournalDir = std::make_unique<QTemporaryDir>();
    Journal = JournalDir->filePath(QStringLiteral("journal.jsonl"));
    // The journal path is exported before F.SetUp(1) runs.
    qputenv("QVCAL_JOURNAL", Journal.toLocal8Bit());
    F.SetUp(1);
  }
  void cleanup() {
    F.TearDown();
    // After teardown the variable is switched to "off" before the temporary directory and the
    // journal in it are removed.
    qputenv("QVCAL_JOURNAL", "off");
    JournalDir.reset();
  }

  void theButtonsSitInTheFreeStripAndSayWhatTheyOpen() {
    TMainFrm* w = F.Window.get();
    // Pairs each button with its design record, so the button's geometry and caption can be
    // compared with the design.
    const std::pair<QPushButton*, const qvcal::TLabButton*> buttons[] = {
        {w->TransmitterBtn, &qvcal::kTransmitterButton},
        {w->VerifyBtn, &qvcal::kVerifyButton},
        {w->JournalBtn, &qvcal::kJournalButton}};
    for (const auto& [b, design] : buttons) {
      QCOMPARE(b->geometry(), QRect(design->Left, design->Top, design->Width, design->Height));
      QCOMPARE(b->text(), QString::fromUtf8(design->Caption));
      // Below every control of the first design, inside the window, apart from each other.
      for (QWidget* c : {static_cast<QWidget*>(w->Panel3), static_cast<QWidget*>(w->PointTable),
                         static_cast<QWidget*>(w->StatusBar)}) {
        QVERIFY(!c->geometry().intersects(b->geometry()));
      }
      for (const auto& [other, unused] : buttons) {
        // Skips comparing the button with itself.
        QVERIFY(other == b || !other->geometry().intersects(b->geometry()));
      }
      QVERIFY(w->rect().contains(b->geometry()));
      // The caption fits.
      QVERIFY(b->fontMetrics().horizontalAdvance(b->text()) + 8 <= b->width());
    }
  }

  // The first table write of a transmitter with no serial opens the transmitter dialog; what
  // the operator types there is in the write's record, and the dialog shows it again.
  void aSerialTypedIntoTheDialogIsInTheRecord() {
    // With no serial entered, the first write has none to use, so the transmitter dialog must
    // open.
    F.EnteredSerial.clear();
    F.Connect();
    TMainFrm* w = F.Window.get();
    w->StressEdit->setText(QStringLiteral("10.00"));
    // Rows 0..5 are ticked at loads 0, 2, 4, 6, 8 and 10, spanning the 10.00 stress typed above.
    for (int r = 0; r <= 5; ++r) QVERIFY(F.Tick(r, 2.0 * r).Checked);
    QString refused;
    int step = 0;
    // Clicking Download blocks inside the modal dialog's event loop. This timer fires from within
    // that loop and acts as the operator.
    QTimer operatorAtTheDialog;
    operatorAtTheDialog.setInterval(10);
    connect(&operatorAtTheDialog, &QTimer::timeout, [&] {
      auto* d = qobject_cast<qvcal::TTransmitterDialogQt*>(QApplication::activeModalWidget());
      if (!d || !d->isVisible()) return;
      // step keeps the sequence to a single run. After the second OK the ticks find nothing left
      // to do.
      if (step == 0) {
        // Accepted without a serial: the dialog stays and says why.
        QTest::mouseClick(d->Ok, Qt::LeftButton);
        refused = d->Error->text();
        QTest::keyClicks(d->Serial, QStringLiteral("SN-UI-7"));
        // The x is rejected, so the field holds 21,5, which the record shows as 21.5.
        QTest::keyClicks(d->Temperature, QStringLiteral("21,5x"));  // the letter does not enter
        QTest::keyClicks(d->Humidity, QStringLiteral("40"));
        d->Operator->setText(QStringLiteral("Иванов"));
        step = 1;
        QTest::mouseClick(d->Ok, Qt::LeftButton);
      }
    });
    operatorAtTheDialog.start();
    QTest::mouseClick(w->Download, Qt::LeftButton);
    // Stopped only after the click returns, that is, after the dialog closed and the write
    // finished.
    operatorAtTheDialog.stop();
    QCOMPARE(step, 1);
    QCOMPARE(refused, QString::fromUtf8(qvcal::TTransmitterDialog::kNeedSerial));
    // No message box was shown during the write.
    QVERIFY2(F.Watcher->Texts().isEmpty(), qPrintable(F.Watcher->Texts().join('\n')));
    const auto records = qvcal::journal::ReadJournal(Journal.toStdString()).Records;
    QVERIFY(!records.empty());
    const auto& r = records.back();
    QCOMPARE(QString::fromStdString(r["operation"]), QStringLiteral("write"));
    QCOMPARE(QString::fromStdString(r["serial"]), QStringLiteral("SN-UI-7"));
    QCOMPARE(QString::fromStdString(r["operator"]), QStringLiteral("Иванов"));
    QCOMPARE(r["context"]["conditions"]["temperature_c"].get<double>(), 21.5);
    QCOMPARE(r["context"]["conditions"]["humidity_pct"].get<double>(), 40.0);

    // "Датчик..." shows what was entered.
    QString shownSerial, shownTemperature;
    QTimer look;
    look.setInterval(10);
    connect(&look, &QTimer::timeout, [&] {
      auto* d = qobject_cast<qvcal::TTransmitterDialogQt*>(QApplication::activeModalWidget());
      if (!d || !d->isVisible()) return;
      shownSerial = d->Serial->text();
      shownTemperature = d->Temperature->text();
      // Reads the fields and then cancels, so the dialog changes nothing.
      QTest::mouseClick(d->Cancel, Qt::LeftButton);
    });
    look.start();
    QTest::mouseClick(w->TransmitterBtn, Qt::LeftButton);
    look.stop();
    QCOMPARE(shownSerial, QStringLiteral("SN-UI-7"));
    QCOMPARE(shownTemperature, QStringLiteral("21,5"));
  }

  void aWholeVerificationAndARestoreThroughTheDialogs() {
    F.Connect();
    TMainFrm* w = F.Window.get();
    // The table held before the write, which the restore at the end must bring back.
    const auto original = F.Sim->Table1Image();
    // Rows 0..5 over 0..10 tf, ticked under their loads and written.
    w->StressEdit->setText(QStringLiteral("10.00"));
    for (int r = 0; r <= 5; ++r) QVERIFY(F.Tick(r, 2.0 * r).Checked);
    QTest::mouseClick(w->Download, Qt::LeftButton);
    QVERIFY2(F.Watcher->Texts().isEmpty(), qPrintable(F.Watcher->Texts().join('\n')));
    QVERIFY(F.Sim->Table1Image() != original);

    QTest::mouseClick(w->VerifyBtn, Qt::LeftButton);
    QVERIFY(w->VerifyDialog);
    qvcal::TVerifyDialogQt* v = w->VerifyDialog;
    QTRY_VERIFY(v->isVisible());
    // A shorter rule set directly on the model, three readings with no interval between them,
    // keeps the run fast.
    v->Model.Rule.Count = 3;
    v->Model.Rule.Interval = std::chrono::milliseconds(0);
    QTest::mouseClick(v->AsFound, Qt::LeftButton);
    v->Tolerance->setText(QStringLiteral("0,2"));
    QTest::mouseClick(v->Start, Qt::LeftButton);
    // guard caps the loop at 50 confirmations. Each pass waits until Confirm is enabled or the
    // session has ended, puts the current row's load on the simulator, confirms, and waits for a
    // new point in the list.
    for (int guard = 0; v->Model.Running() && guard < 50; ++guard) {
      QTRY_VERIFY_WITH_TIMEOUT(v->Confirm->isEnabled() || !v->Model.Running(),
                               qvcal::test::kOperationTimeoutMs);
      if (!v->Model.Running()) break;
      const qvcal::cal::TVerifySession& run = *v->Model.Run();
      F.Sim->SetLoad(run.Rows()[static_cast<size_t>(run.Current().Row)].LoadTf);
      const int shown = v->Points->count();
      QTest::mouseClick(v->Confirm, Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(v->Points->count() > shown, qvcal::test::kOperationTimeoutMs);
    }
    QCOMPARE(v->Points->count(), 11);
    QVERIFY2(v->Verdict->text().startsWith(QStringLiteral("Годен")),
             qPrintable(v->Verdict->text()));
    QCOMPARE(v->Prompt->text(), QString::fromUtf8(TVerifyDialog::kRecorded));
    QVERIFY(v->Close->isEnabled());
    QTest::mouseClick(v->Close, Qt::LeftButton);
    // The window clears its VerifyDialog pointer once the dialog has closed.
    QTRY_VERIFY(!w->VerifyDialog);
    const auto records = qvcal::journal::ReadJournal(Journal.toStdString()).Records;
    QVERIFY(!records.empty());
    QCOMPARE(QString::fromStdString(records.back()["operation"]), QStringLiteral("verify"));
    QCOMPARE(QString::fromStdString(records.back()["verification"]["run"]),
             QStringLiteral("as-found"));

    QTest::mouseClick(w->JournalBtn, Qt::LeftButton);
    QVERIFY(w->JournalDialog);
    qvcal::TJournalDialogQt* j = w->JournalDialog;
    QTRY_VERIFY(j->isVisible());
    // The newest record comes first: item 0 is the verification and item 1 is the write.
    QCOMPARE(j->Records->count(), 2);  // the verification, then the write
    QVERIFY(j->Records->item(0)->text().contains(QStringLiteral("поверка — выполнено, годен")));
    // With the verification selected, restore is unavailable. It becomes available only once the
    // write's record is selected.
    QVERIFY(!j->RestoreBefore->isEnabled());
    j->Records->setCurrentRow(1);
    QVERIFY(j->RestoreBefore->isEnabled());
    QTest::mouseClick(j->RestoreBefore, Qt::LeftButton);
    // The restore asks for one confirmation, which the watcher answers.
    QCOMPARE(F.Watcher->Questions.size(), 1);
    QCOMPARE(j->Status->text(), QString::fromUtf8(TJournalDialog::kRestored));
    QVERIFY(F.Sim->Table1Image() == original);
    // The restore adds its own record at the top of the list.
    QCOMPARE(j->Records->count(), 3);
    QVERIFY(j->Records->item(0)->text().contains(QStringLiteral("восстановление — выполнено")));
    QVERIFY2(F.Watcher->Texts().isEmpty(), qPrintable(F.Watcher->Texts().join('\n')));
  }

 private:
  qvcal::test::TWindowFixture F;
  std::unique_ptr<QTemporaryDir> JournalDir;
  QString Journal;
};

// Creates the application object and runs every private slot as a test.
QTEST_MAIN(LabDialogsTest)
#include "lab_dialogs_test.moc"
