// The window without a transmitter: its controls and their places, the start-up state, the
// settings that shape the point table, the fixed port and the display of live values.
#include <QFileDialog>
#include <QFontInfo>

#include "tests/ui/window_fixture.h"

using qvcal::TMainFrm;
using qvcal::TPointTable;

// Runs each private slot as a Qt Test case; QtTest calls init before and cleanup after every slot,
// so each slot starts from the fixture's fresh window and inherits nothing from the slot before
// it.
class MainFrmLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { F.SetUp(0); }
  void cleanup() { F.TearDown(); }

  // Equal minimum and maximum sizes pin the window at 432 by 608, so it cannot be resized; with
  // the maximize hint off and the minimize hint on, it can still be minimized.
  void windowHasItsFixedFrame() {
    TMainFrm* w = F.Window.get();
    QCOMPARE(w->windowTitle(), QStringLiteral("Калибровка QV v2.2"));
    QCOMPARE(w->size(), QSize(432, 608));
    QCOMPARE(w->minimumSize(), QSize(432, 608));
    QCOMPARE(w->maximumSize(), QSize(432, 608));
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(w->palette().color(QPalette::Window), qvcal::QtColour(qvcal::clBtnFace));
    QCOMPARE(w->font().pixelSize(), 11);
  }

  // One row per widget, named after its objectName; an empty text means the widget shows no
  // caption, and the test then checks only the parent and geometry.
  void controlsSitAtTheirPlaces_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    // Name and Parent are plain ASCII object names and are read as Latin-1; Text holds Cyrillic
    // captions, so it is read as UTF-8.
    const auto row = [](const char* Name, const char* Parent, QRect Rect, const char* Text) {
      QTest::newRow(Name) << QString::fromLatin1(Name) << QString::fromLatin1(Parent) << Rect
                          << QString::fromUtf8(Text);
    };
    row("StaticText1", "MainFrm", {9, 5, 80, 25}, "Силозадающая установка");
    row("StaticText2", "MainFrm", {93, 5, 72, 25}, "Выходной ток");
    row("PointTable", "MainFrm", {10, 30, 184, 550}, "");
    row("StatusBar", "MainFrm", {0, 589, 432, 19}, "");
    row("Panel3", "MainFrm", {203, 24, 221, 537}, "");
    row("Panel1", "Panel3", {9, 5, 200, 65}, "");
    row("Label1", "Panel1", {24, 11, 78, 13}, "Макс. нагрузка");
    row("Label2", "Panel1", {24, 36, 68, 13}, "Кол-во точек");
    row("StressEdit", "Panel1", {122, 8, 56, 21}, "20.00");
    row("CountEdit", "Panel1", {122, 35, 41, 21}, "5");
    row("CountControl", "Panel1", {163, 35, 15, 21}, "");
    row("ConBtn", "Panel3", {129, 96, 81, 21}, "Связь");
    row("SetPortBox", "Panel3", {16, 99, 107, 17}, "Указать порт");
    row("SetPortEdt", "Panel3", {16, 96, 107, 21}, "");
    row("Panel2", "Panel3", {9, 131, 200, 57}, "");
    row("Label3", "Panel2", {24, 8, 127, 13}, "Выходное значение (mA)");
    row("InDataStatic", "Panel2", {24, 27, 153, 17}, "");
    row("RadioButton1", "Panel3", {54, 194, 113, 17}, "Режим 4..20 (mA)");
    row("Mode24", "Panel3", {54, 213, 113, 17}, "Режим 0..24 (mA)");
    row("Image1", "Panel3", {16, 196, 32, 32}, "");
    row("DownloadPanel", "Panel3", {9, 236, 200, 57}, "");
    row("Label4", "DownloadPanel", {24, 8, 82, 13}, "Запись таблицы");
    row("ProgressBar", "DownloadPanel", {24, 27, 153, 16}, "");
    row("Download", "Panel3", {9, 320, 176, 22}, "Загрузить таблицу");
    row("EraseTable", "Panel3", {9, 348, 176, 22}, "Удалить таблицу");
    row("SetNull", "Panel3", {9, 392, 176, 22}, "Установить ноль");
    row("ResetNull", "Panel3", {9, 420, 176, 22}, "Сбросить ноль");
    row("LoadBtn", "Panel3", {9, 464, 176, 22}, "Загрузить из файла");
    row("SaveBtn", "Panel3", {9, 492, 176, 22}, "Сохранить в файл");
  }
  void controlsSitAtTheirPlaces() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    // findChild searches recursively, so a widget nested under Panel1 or Panel2 is still found;
    // the parent check then pins which container holds it, and the geometry is relative to that
    // parent.
    auto* w = F.Window->findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(w->geometry(), geometry);
    if (text.isEmpty()) return;
    QString shown;
    // The casts are tried in turn and the last match wins; a widget that is none of the three
    // leaves shown empty, so any non-empty expected text for it would fail.
    if (auto* l = qobject_cast<QLabel*>(w)) shown = l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) shown = b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) shown = e->text();
    QCOMPARE(shown, text);
  }

  void settingsHaveTheirMasksFontsAndRanges() {
    TMainFrm* w = F.Window.get();
    QVERIFY(w->StressEdit->validator());
    QCOMPARE(w->StressEdit->maxLength(), 5);
    QVERIFY(w->CountEdit->isReadOnly());
    QCOMPARE(w->CountControl->Position(), 5);
    QVERIFY(w->ConBtn->isCheckable());
    QVERIFY(w->ConBtn->font().bold());
    QVERIFY(w->Download->font().bold());
    QCOMPARE(w->SetPortBox->font().pixelSize(), 10);
    QCOMPARE(w->StaticText1->font().pixelSize(), 10);
    QCOMPARE(w->ProgressBar->minimum(), 0);
    QCOMPARE(w->ProgressBar->maximum(), 15);
    QVERIFY(w->Mode24->isChecked());
    QVERIFY(!w->RadioButton1->isChecked());
    QVERIFY(!w->Image1->pixmap().isNull());
    QCOMPARE(w->Image1->pixmap().size(), QSize(32, 32));
    QStringList items;
    for (int i = 0; i < w->SetPortEdt->count(); ++i) items << w->SetPortEdt->itemText(i);
    // The machine's ports as the core lists them, the box's own name first.
    QStringList listed;
    // The combo's items must equal the core's port list in order, and its first item must be the
    // first of the window's default names.
    for (const std::string& name : w->Form->PortNames()) listed << QString::fromStdString(name);
    QCOMPARE(items, listed);
    QCOMPARE(items.first(), TMainFrm::DefaultPortNames().first());
    QCOMPARE(w->SetPortEdt->currentText(), TMainFrm::DefaultPortNames().first());
    // Status panels: 160, 20, 55 and 114 pixels side by side.
    int left = 0;
    // Panels are laid left to right with no overlap: each starts at the sum of the earlier widths
    // and ends two pixels before the next. For the first panel (width 160) that gives x 0 and
    // right()+1 = 158, a width of 158.
    for (int i = 0; i < qvcal::TStatusBar::kPanelCount; ++i) {
      QCOMPARE(w->StatusBar->Panel(i)->x(), left);
      left += qvcal::TStatusBar::kPanelWidths[i];
      QCOMPARE(w->StatusBar->Panel(i)->geometry().right() + 1, left - 2);
    }
  }

  // Starts at StressEdit and follows nextInFocusChain, skipping widgets that take no focus or are
  // not listed. Other focusable widgets may sit between the listed ones; only the relative order
  // of the listed widgets is checked.
  void tabOrderFollowsTheWorkflow() {
    TMainFrm* w = F.Window.get();
    const QList<QWidget*> expected{w->StressEdit, w->CountEdit, w->CountControl, w->Download,
                                   w->SetNull,    w->ResetNull, w->EraseTable,   w->RadioButton1,
                                   w->Mode24,     w->SaveBtn,   w->LoadBtn,      w->SetPortBox,
                                   w->SetPortEdt};
    QWidget* at = expected.first();
    for (int i = 1; i < expected.size(); ++i) {
      at = at->nextInFocusChain();
      while (at->focusPolicy() == Qt::NoFocus || !expected.contains(at))
        at = at->nextInFocusChain();
      QCOMPARE(at->objectName(), expected[i]->objectName());
    }
  }

  void fileDialogsOfferTrrFiles() {
    // Both dialogs are kept by the window and checked here without being shown.
    for (QFileDialog* d : {F.Window->OpenDialog, F.Window->SaveDialog}) {
      QCOMPARE(d->nameFilters(), QStringList{QStringLiteral("Таблица калибровки (*.trr)")});
      QCOMPARE(d->defaultSuffix(), QStringLiteral("trr"));
    }
    QCOMPARE(F.Window->OpenDialog->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(F.Window->SaveDialog->acceptMode(), QFileDialog::AcceptSave);
    // With DontConfirmOverwrite set, saving over an existing .trr file asks no question.
    QVERIFY(F.Window->SaveDialog->testOption(QFileDialog::DontConfirmOverwrite));
  }

  void startsIdleWithOnlyTheConnectControls() {
    TMainFrm* w = F.Window.get();
    QVERIFY(!w->Form->Connected);
    QVERIFY(!w->ConBtn->isChecked());
    QVERIFY(w->ConBtn->isEnabled());
    QVERIFY(w->SetPortBox->isEnabled());
    QVERIFY(w->SetPortEdt->isHidden());
    QVERIFY(w->DownloadPanel->isHidden());
    for (QWidget* c : {static_cast<QWidget*>(w->Download), static_cast<QWidget*>(w->EraseTable),
                       static_cast<QWidget*>(w->SetNull), static_cast<QWidget*>(w->ResetNull),
                       static_cast<QWidget*>(w->LoadBtn), static_cast<QWidget*>(w->SaveBtn),
                       static_cast<QWidget*>(w->RadioButton1), static_cast<QWidget*>(w->Mode24),
                       static_cast<QWidget*>(w->StressEdit), static_cast<QWidget*>(w->CountControl),
                       w->Panel1, w->Panel2}) {
      QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
    }
    QCOMPARE(F.LampColour(), qvcal::QtColour(qvcal::clRed));
    QCOMPARE(w->PointTable->EnabledItems(), -1);
    QCOMPARE(w->PointTable->Stress(), 20.0);
    // Status panels 0 to 3 start blank.
    for (int i : {0, 1, 2, 3}) QCOMPARE(F.Panel(i), QString());
    QCOMPARE(w->InDataStatic->text(), QString());
    // A click on the table changes nothing.
    QTest::mouseClick(w->PointTable, Qt::LeftButton, {}, TPointTable::BoxCell(0).center());
    QVERIFY(!F.Item(0).Checked);
    QVERIFY(!w->PointTable->EditBox()->isVisible());
  }

  void maximumLoadEditFeedsTheTable_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("stress");
    // Partial inputs are still parsed: "5." gives 5, ".5" gives 0.5, and a lone "." gives 0.
    QTest::newRow("full") << "20.00" << 20.0;
    QTest::newRow("digit and dot") << "5." << 5.0;
    QTest::newRow("dot and digit") << ".5" << 0.5;
    QTest::newRow("dot alone") << "." << 0.0;
    QTest::newRow("two decimals") << "12.75" << 12.75;
  }
  void maximumLoadEditFeedsTheTable() {
    QFETCH(QString, typed);
    QFETCH(double, stress);
    TMainFrm* w = F.Window.get();
    // Controls are enabled and five points set by hand, because without a device the edit and the
    // table stay inert.
    w->Form->EnableControls();
    w->PointTable->SetEnabledItems(5);
    w->StressEdit->setFocus();
    w->StressEdit->selectAll();
    // Delete clears the selected text; home then puts the cursor at the start before the new text
    // is typed.
    QTest::keyClick(w->StressEdit, Qt::Key_Delete);
    w->StressEdit->home(false);
    QTest::keyClicks(w->StressEdit, typed);
    // Every keystroke updates the table, so after the last one row 5, the full-load row, carries
    // the typed load at 20 mA, while row 0 stays at 4 mA.
    QCOMPARE(w->PointTable->Stress(), stress);
    QCOMPARE(F.Item(5).Load, stress);
    QCOMPARE(F.Item(5).Current, 20.0);
    QCOMPARE(F.Item(0).Current, 4.0);
  }

  // The maximum load takes the window's input rule (form/input_rules.h): a decimal comma is a
  // point, and what does not fit does not enter.
  void maximumLoadEditTakesTheInputRule_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("stress");
    // A comma is taken as a decimal point. After two whole digits a third is refused ("500" shows
    // "50"), a sign and letters are dropped ("-1a2" shows "12"), and a third decimal is refused
    // ("1.234" shows "1.23").
    QTest::newRow("decimal comma") << "7,25"
                                   << "7.25" << 7.25;
    QTest::newRow("whole") << "50"
                           << "50" << 50.0;
    QTest::newRow("third digit") << "500"
                                 << "50" << 50.0;
    QTest::newRow("letters and sign") << "-1a2"
                                      << "12" << 12.0;
    QTest::newRow("third decimal") << "1.234"
                                   << "1.23" << 1.23;
  }
  // Checks both the edit's visible text and the value the table received, so a character the edit
  // refuses cannot reach the table either.
  void maximumLoadEditTakesTheInputRule() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(double, stress);
    TMainFrm* w = F.Window.get();
    w->Form->EnableControls();
    w->PointTable->SetEnabledItems(5);
    w->StressEdit->setFocus();
    w->StressEdit->selectAll();
    QTest::keyClick(w->StressEdit, Qt::Key_Delete);
    QTest::keyClicks(w->StressEdit, typed);
    QCOMPARE(w->StressEdit->text(), shown);
    QCOMPARE(w->PointTable->Stress(), stress);
  }

  // A disabled label is drawn grey, not black: it must not look usable.
  void disabledLabelsAreGrey() {
    TMainFrm* w = F.Window.get();
    QVERIFY(!w->Label1->isEnabled());
    // Returns the darkest grey level found in the widget's rendered image; 0 is black. A disabled
    // label must have no pixel below 64, and once controls are enabled the same label must have
    // one.
    const auto darkest = [](QWidget* W) {
      const QImage image = W->grab().toImage();
      int least = 255;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) least = std::min(least, qGray(image.pixel(x, y)));
      }
      return least;
    };
    QVERIFY2(darkest(w->Label1) >= 64, "a disabled label shows black text");
    w->Form->EnableControls();
    QVERIFY(darkest(w->Label1) < 64);
  }

  // Texts are never clipped: a status panel widens for its text.
  void statusPanelWidensForItsText() {
    TMainFrm* w = F.Window.get();
    // Sets panel 0 to the core's port-in-use message, a text longer than the panel's default
    // width.
    w->SetPanelText(0, qvcal::TMainForm::kPortInUse);
    auto* panel = qobject_cast<QLabel*>(w->StatusBar->Panel(0));
    QVERIFY(panel);
    const int text = panel->fontMetrics().horizontalAdvance(panel->text());
    // The space inside the frame, less the indent, must hold the text's full advance, so no
    // character is clipped; panel 3 must still end inside the window.
    QVERIFY2(panel->contentsRect().width() - panel->indent() >= text,
             qPrintable(QStringLiteral("%1 < %2").arg(panel->contentsRect().width()).arg(text)));
    QVERIFY(w->StatusBar->Panel(3)->geometry().right() <= w->width());
    // An empty text returns panel 0 to its layout width of 158, that is 160 less the 2-pixel gap.
    w->SetPanelText(0, QString().toStdString());
    QCOMPARE(w->StatusBar->Panel(0)->width(), 158);
  }

  void countControlResetsTheRows() {
    TMainFrm* w = F.Window.get();
    w->Form->EnableControls();
    w->PointTable->SetEnabledItems(5);
    // With no device the tick marks the row but no code is read into it.
    F.Tick(2, 0);  // no device: the mark stays without a code
    QVERIFY(F.Item(2).Checked);
    // Any change to the count rebuilds the rows and clears existing marks: going from 5 to 6
    // points unticks row 2, and the edit shows the new count.
    QTest::mouseClick(w->CountControl->UpButton(), Qt::LeftButton);
    QCOMPARE(w->CountControl->Position(), 6);
    QCOMPARE(w->CountEdit->text(), QStringLiteral("6"));
    QCOMPARE(w->PointTable->EnabledItems(), 6);
    QVERIFY(!F.Item(2).Checked);
    // Ten clicks down from 6 stop at 1, the control's lower bound.
    for (int i = 0; i < 10; ++i) QTest::mouseClick(w->CountControl->DownButton(), Qt::LeftButton);
    QCOMPARE(w->CountControl->Position(), 1);
    QCOMPARE(w->PointTable->EnabledItems(), 1);
  }

  void fixedPortFollowsTheComboBox() {
    TMainFrm* w = F.Window.get();
    const std::string first =
        qvcal::TRSLevel::PortPathFromName(TMainFrm::DefaultPortNames().first().toStdString());
    // The edit text is cleared before the box is ticked; ticking then fills in the first default
    // port name and points the detector at its path.
    w->SetPortEdt->setEditText(QString());
    QTest::mouseClick(w->SetPortBox, Qt::LeftButton);
    QVERIFY(w->SetPortBox->isChecked());
    // The check box moves up to y 76 while the combo is shown and goes back to y 98 when it is
    // hidden.
    QCOMPARE(w->SetPortBox->y(), 76);
    QVERIFY(w->SetPortEdt->isVisible());
    QCOMPARE(w->SetPortEdt->currentText(), TMainFrm::DefaultPortNames().first());
    QVERIFY(w->Form->Detector->ManualPort);
    QCOMPARE(w->Form->Detector->ManualPortPath(), first);
    // "CO" leaves the detector's path unchanged, while "ttyUSB12" is turned into the path
    // /dev/ttyUSB12.
    w->SetPortEdt->setEditText(QStringLiteral("CO"));
    QCOMPARE(w->Form->Detector->ManualPortPath(), first);
    w->SetPortEdt->setEditText(QStringLiteral("ttyUSB12"));
    QCOMPARE(w->Form->Detector->ManualPortPath(), std::string("/dev/ttyUSB12"));
    QTest::mouseClick(w->SetPortBox, Qt::LeftButton);
    QVERIFY(!w->Form->Detector->ManualPort);
    QCOMPARE(w->SetPortBox->y(), 98);
    QVERIFY(w->SetPortEdt->isHidden());
    // While the box is clear, typing changes nothing.
    w->SetPortEdt->setEditText(QStringLiteral("ttyS3"));
    QCOMPARE(w->Form->Detector->ManualPortPath(), std::string("/dev/ttyUSB12"));
  }

  void liveValuesAreShownInMilliamperes_data() {
    QTest::addColumn<unsigned>("message");
    QTest::addColumn<qint64>("wparam");
    QTest::addColumn<bool>("mode24");
    QTest::addColumn<QString>("shown");
    // Raw codes 0 to 65535 span the selected range: 32768 in 0..24 gives 32768/65535*24 ≈ 12.0002,
    // shown as "12.00"; 0 in 4..20 gives 4.00. A negative raw value is dropped, so the text stays
    // "keep".
    QTest::newRow("full scale 0..24") << qvcal::WM_RAW_VALUE << qint64(65535) << true << "24.00";
    QTest::newRow("full scale 4..20") << qvcal::WM_RAW_VALUE << qint64(65535) << false << "20.00";
    QTest::newRow("zero 0..24") << qvcal::WM_RAW_VALUE << qint64(0) << true << "0.00";
    QTest::newRow("zero 4..20") << qvcal::WM_RAW_VALUE << qint64(0) << false << "4.00";
    QTest::newRow("mid 0..24") << qvcal::WM_RAW_VALUE << qint64(32768) << true << "12.00";
    QTest::newRow("negative ignored") << qvcal::WM_RAW_VALUE << qint64(-5) << true << "keep";
    // Current messages carry thousandths of a milliampere, independent of the mode: 4000 shows
    // 4.00, and -1500 shows -1.50.
    QTest::newRow("4 mA") << qvcal::WM_CURRENT_VALUE << qint64(4000) << true << "4.00";
    QTest::newRow("20 mA") << qvcal::WM_CURRENT_VALUE << qint64(20000) << true << "20.00";
    QTest::newRow("below zero") << qvcal::WM_CURRENT_VALUE << qint64(-1500) << true << "-1.50";
  }
  void liveValuesAreShownInMilliamperes() {
    QFETCH(unsigned, message);
    QFETCH(qint64, wparam);
    QFETCH(bool, mode24);
    QFETCH(QString, shown);
    TMainFrm* w = F.Window.get();
    // Connected is set directly and the message handler is called directly, so the display path is
    // tested without a device or port.
    w->Form->Connected = true;
    (mode24 ? w->Mode24 : w->RadioButton1)->setChecked(true);
    w->InDataStatic->setText(QStringLiteral("keep"));
    w->Form->HandleMessage(message, static_cast<intptr_t>(wparam), 0);
    QCOMPARE(w->InDataStatic->text(), shown);
    // A value that arrives after the device stopped is stale.
    w->Form->Connected = false;
    // With Connected false, even a valid value of 1000 leaves the text as it was.
    w->Form->HandleMessage(message, 1000, 0);
    QCOMPARE(w->InDataStatic->text(), shown);
  }

  void closingWhileSearchingEndsPromptly() {
    // Clicking Связь with no device starts the detector searching; closing must then destroy the
    // detector and set the sink's closing state.
    QTest::mouseClick(F.Window->ConBtn, Qt::LeftButton);
    QVERIFY(F.Window->Form->Detector->Running());
    F.Window->close();
    QVERIFY(!F.Window->Form->Detector);
    QVERIFY(F.Window->Sink.Closing());
  }

 private:
  qvcal::test::TWindowFixture F;
};

QTEST_MAIN(MainFrmLayoutTest)
#include "main_frm_layout_test.moc"
