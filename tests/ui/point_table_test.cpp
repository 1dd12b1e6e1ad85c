// The point table control under Qt's offscreen platform: distribution of the rows, ticking,
// in-place editing and what it paints.
#include "ui/point_table.h"

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <memory>

#include "tests/ui/modal_watcher.h"
#include "ui/number_text.h"
#include "ui/ui_style.h"

using qvcal::TPointItem;
using qvcal::TPointTable;

namespace {

// Fills a local item through GetItem and returns it by value, so each check sees the row as it is
// at that moment.
TPointItem Row(const TPointTable& Table, int Index) {
  TPointItem item;
  Table.GetItem(Index, item);
  return item;
}

// Clicks aim at the middle of a cell so that they land away from its borders.
QPoint Centre(const QRect& Cell) {
  return Cell.center();
}

}  // namespace

// Each test gets a fresh host from init. The host holds the table and a second line edit that can
// take focus away from the editor. The modal watcher answers any error box, so a failed parse
// shows up in Boxes instead of blocking the test.
class PointTableTest : public QObject {
  Q_OBJECT

 private slots:
  // QTest runs init before every test function, so no rows, marks, handlers or edits carry over
  // between tests.
  void init() {
    Host = std::make_unique<QWidget>();
    Host->resize(300, 600);
    Table = new TPointTable(Host.get());
    Other = new QLineEdit(Host.get());
    Other->setGeometry(200, 10, 80, 20);
    Host->show();
    QVERIFY(QTest::qWaitForWindowActive(Host.get()));
    // The watcher is created only after the window is active; its timer then polls every 10 ms.
    Watcher = std::make_unique<qvcal::test::TModalWatcher>();
  }
  void cleanup() {
    // The watcher goes first, so its timer stops before the widgets it might inspect are deleted.
    Watcher.reset();
    Host.reset();
  }

  void constructionPlacesTheControlAndLeavesRowsEmpty() {
    // The constructor fixes the table's own geometry inside the host.
    QCOMPARE(Table->geometry(), QRect(10, 30, 184, 550));
    QCOMPARE(Table->EnabledItems(), 0);
    QCOMPARE(Table->Stress(), 0.0);
    QVERIFY(!Table->EditBox()->isVisible());
    QCOMPARE(Table->EditRow(), -1);
    QCOMPARE(Table->EditCol(), -1);
    for (int i = 1; i < TPointTable::kRowCount; ++i) QCOMPARE(Row(*Table, i).HwValue, -1);
  }

  // count is the index of the last row in use: -1 means none, 0 means row 0 only. With count 5 and
  // stress 20, row i gets load 20*i/5 and current 4 + 16*i/5; row 2, for example, gets 8 and 10.4.
  // Each list ends with one row past count, which must read 0 for both load and current.
  void distributesTheDefaultLine_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("stress");
    QTest::addColumn<QList<double>>("loads");
    QTest::addColumn<QList<double>>("currents");
    QTest::newRow("none") << -1 << 20.0 << QList<double>{0, 0} << QList<double>{0, 0};
    QTest::newRow("row 0 only") << 0 << 20.0 << QList<double>{0, 0} << QList<double>{4, 0};
    QTest::newRow("two rows") << 1 << 20.0 << QList<double>{0, 20, 0} << QList<double>{4, 20, 0};
    QTest::newRow("six rows") << 5 << 20.0 << QList<double>{0, 4, 8, 12, 16, 20, 0}
                              << QList<double>{4, 7.2, 10.4, 13.6, 16.8, 20, 0};
    QTest::newRow("zero load") << 3 << 0.0 << QList<double>{0, 0, 0, 0}
                               << QList<double>{4, 4 + 16.0 / 3, 4 + 32.0 / 3, 20};
  }
  void distributesTheDefaultLine() {
    QFETCH(int, count);
    QFETCH(double, stress);
    QFETCH(QList<double>, loads);
    QFETCH(QList<double>, currents);
    Table->SetStress(stress);
    Table->SetEnabledItems(count);
    QCOMPARE(Table->EnabledItems(), count);
    for (int i = 0; i < loads.size(); ++i) {
      const TPointItem item = Row(*Table, i);
      // Exactly rows 0 to count are enabled.
      QCOMPARE(item.Enabled, i <= count);
      // A tolerance is used because values such as 4 + 16/3 are not exact in binary.
      QVERIFY2(qAbs(item.Load - loads[i]) < 1e-9, qPrintable(QStringLiteral("row %1").arg(i)));
      QVERIFY2(qAbs(item.Current - currents[i]) < 1e-9,
               qPrintable(QStringLiteral("row %1").arg(i)));
    }
  }

  void allRowsInUseEndAtTheMaximumLoad() {
    Table->SetStress(12.5);
    Table->SetEnabledItems(30);
    for (int i = 0; i < TPointTable::kRowCount; ++i) QVERIFY(Row(*Table, i).Enabled);
    // Row 30 is the last row, so with every row in use it ends at the full stress and at a current
    // of 20.
    QCOMPARE(Row(*Table, 30).Load, 12.5);
    QCOMPARE(Row(*Table, 30).Current, 20.0);
    // Out-of-range counts are limited to the rows there are.
    Table->SetEnabledItems(45);
    QCOMPARE(Table->EnabledItems(), 30);
    Table->SetEnabledItems(-7);
    // Any negative count becomes -1, meaning no row in use.
    QCOMPARE(Table->EnabledItems(), -1);
  }

  // Neither a box click nor a text-cell click has any effect with count -1 or 0.
  void clicksDoNothingWithoutTwoRowsInUse() {
    for (int count : {-1, 0}) {
      Table->SetEnabledItems(count);
      QTest::mouseClick(Table, Qt::LeftButton, {}, Centre(TPointTable::BoxCell(0)));
      QTest::mouseClick(Table, Qt::LeftButton, {}, Centre(TPointTable::LoadCell(0)));
      QVERIFY(!Row(*Table, 0).Checked);
      QVERIFY(!Table->EditBox()->isVisible());
    }
  }

  void tickingAsksTheOwnerAndTakesItsAnswer() {
    Table->SetStress(20);
    Table->SetEnabledItems(5);
    QList<int> asked;
    int32_t nextCode = 1234;
    // The handler receives the row index, the requested tick state and the row's current. It may
    // turn the tick down by setting Value to false, and it writes the code stored in HwValue; -1
    // stands for no code.
    Table->Model().OnBoxChecked = [&](int Index, bool& Value, double Current, int32_t& Code) {
      asked << Index;
      QCOMPARE(Current, Row(*Table, Index).Current);
      if (!Value) {
        Code = -1;
      } else if (nextCode > 0) {
        Code = nextCode;
      } else {
        Value = false;  // the device did not answer
        Code = -1;
      }
    };
    QTest::mouseClick(Table, Qt::LeftButton, {}, Centre(TPointTable::BoxCell(2)));
    QVERIFY(Row(*Table, 2).Checked);
    QCOMPARE(Row(*Table, 2).HwValue, 1234);
    // The right button acts like the left one.
    QTest::mouseClick(Table, Qt::RightButton, {}, Centre(TPointTable::BoxCell(2)));
    QVERIFY(!Row(*Table, 2).Checked);
    QCOMPARE(Row(*Table, 2).HwValue, -1);
    nextCode = -1;
    QTest::mouseClick(Table, Qt::LeftButton, {}, Centre(TPointTable::BoxCell(4)));
    QVERIFY(!Row(*Table, 4).Checked);
    QCOMPARE(Row(*Table, 4).HwValue, -1);
    // The handler is called for every click, including the one that unticks row 2.
    QCOMPARE(asked, (QList<int>{2, 2, 4}));
    QVERIFY(Watcher->Boxes.isEmpty());
  }

  void tickingWithoutHandlerOnlyToggles() {
    Table->SetEnabledItems(3);
    QTest::mouseClick(Table, Qt::LeftButton, {}, Centre(TPointTable::BoxCell(1)));
    QVERIFY(Row(*Table, 1).Checked);
    // With no handler, the code stays at -1 while the tick still toggles.
    QCOMPARE(Row(*Table, 1).HwValue, -1);
  }

  void writingTheCountClearsMarksCodesAndEdits() {
    Table->SetStress(20);
    Table->SetEnabledItems(5);
    Table->Model().OnBoxChecked = [](int, bool&, double, int32_t& Code) { Code = 777; };
    QTest::mouseClick(Table, Qt::LeftButton, {}, Centre(TPointTable::BoxCell(1)));
    QTest::mouseClick(Table, Qt::LeftButton, {}, Centre(TPointTable::LoadCell(3)));
    Table->EditBox()->selectAll();
    QTest::keyClicks(Table->EditBox(), "9");
    // A click at (2, 2) lies outside every text cell, so it commits the edit.
    QTest::mouseClick(Table, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(Row(*Table, 3).Load, 9.0);
    QVERIFY(Row(*Table, 1).Checked);

    // Writing the same count again still redistributes the rows. It clears every tick and code and
    // replaces the typed 9 with 20*3/5 = 12.
    Table->SetEnabledItems(5);
    for (int i = 0; i <= 5; ++i) {
      QVERIFY(!Row(*Table, i).Checked);
      QCOMPARE(Row(*Table, i).HwValue, -1);
    }
    QCOMPARE(Row(*Table, 3).Load, 12.0);
    // A change of the maximum load keeps marks and codes but replaces typed values.
    QTest::mouseClick(Table, Qt::LeftButton, {}, Centre(TPointTable::BoxCell(2)));
    Table->SetStress(10);
    QVERIFY(Row(*Table, 2).Checked);
    QCOMPARE(Row(*Table, 2).HwValue, 777);
    // Row 2's load becomes 10*2/5 = 4.
    QCOMPARE(Row(*Table, 2).Load, 4.0);
  }

  void editorOpensOnTheCellWithItsValue() {
    Table->SetStress(20);
    Table->SetEnabledItems(5);
    QTest::mouseClick(Table, Qt::LeftButton, {}, Centre(TPointTable::CurrentCell(1)));
    QLineEdit* edit = Table->EditBox();
    QVERIFY(edit->isVisible());
    // The editor shows the stored value with two decimals: 7.2 is shown as 7.20.
    QCOMPARE(edit->text(), QStringLiteral("7.20"));
    QCOMPARE(edit->geometry(), QRect(TPointTable::CurrentCell(1).topLeft(), QSize(60, 16)));
    QVERIFY(edit->hasFocus());
    QCOMPARE(Table->EditRow(), 1);
    QCOMPARE(Table->EditCol(), 1);
    // A click outside every text cell commits and hides the editor.
    QTest::mouseClick(Table, Qt::LeftButton, {}, QPoint(80, 10));
    QVERIFY(!edit->isVisible());
    QCOMPARE(Row(*Table, 1).Current, 7.2);
  }

  // Each row gives what is typed and what the editor must show. A comma becomes a dot; letters,
  // minus, space and plus are dropped.
  void keyFilterTakesDigitsAndOneSeparator_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("comma becomes dot") << "12,5"
                                       << "12.5";
    QTest::newRow("dot stays") << "3.75"
                               << "3.75";
    QTest::newRow("letters refused") << "1a2b"
                                     << "12";
    QTest::newRow("minus refused") << "-4"
                                   << "4";
    QTest::newRow("space and plus refused") << "1 +2"
                                            << "12";
  }
  void keyFilterTakesDigitsAndOneSeparator() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    Table->SetEnabledItems(5);
    QTest::mouseClick(Table, Qt::LeftButton, {}, Centre(TPointTable::LoadCell(2)));
    QLineEdit* edit = Table->EditBox();
    edit->selectAll();
    // Backspace over the selection empties the editor, so it shows only the filtered typing.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), shown);
    // Enter and Escape are discarded: the editor stays open with its text.
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(edit->isVisible());
    QCOMPARE(edit->text(), shown);
  }

  void pastedAndDroppedTextPassesTheKeyFilter() {
    Table->SetEnabledItems(5);
    QTest::mouseClick(Table, Qt::LeftButton, {}, Centre(TPointTable::LoadCell(2)));
    QLineEdit* edit = Table->EditBox();
    QClipboard* clipboard = QGuiApplication::clipboard();
    edit->clear();
    clipboard->setText(QStringLiteral("-3"));
    // Shift+Insert pastes; the filter turns -3 into 3.
    QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
    QCOMPARE(edit->text(), QStringLiteral("3"));
    // Into the middle of a text: the cursor stays after what was inserted.
    edit->setText(QStringLiteral("15"));
    edit->setCursorPosition(1);
    clipboard->setText(QStringLiteral("a,2"));
    QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
    // The pasted a,2 becomes .2 and goes in after the 1, giving 1.25. The cursor ends at 1 + 2 =
    // 3.
    QCOMPARE(edit->text(), QStringLiteral("1.25"));
    QCOMPARE(edit->cursorPosition(), 3);
    // The selection clipboard, pasted with the middle button, is tested only on platforms that
    // support it.
    if (clipboard->supportsSelection()) {
      edit->clear();
      clipboard->setText(QStringLiteral("x-7"), QClipboard::Selection);
      QTest::mouseClick(edit, Qt::MiddleButton, {}, QPoint(5, 5));
      QCOMPARE(edit->text(), QStringLiteral("7"));
    }
    edit->clear();
    QMimeData dropped;
    dropped.setText(QStringLiteral("-12,75 t"));
    // Enter and move events come first, as in a real drag; the drop then inserts the filtered
    // text: -12,75 t becomes 12.75.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
    QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &move);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &drop);
    QCOMPARE(edit->text(), QStringLiteral("12.75"));
    QTest::mouseClick(Table, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(Row(*Table, 2).Load, 12.75);
  }

  void aRedistributionForgetsTheEditAndItsText() {
    Table->SetStress(20);
    Table->SetEnabledItems(5);
    QTest::mouseClick(Table, Qt::LeftButton, {}, Centre(TPointTable::LoadCell(3)));
    Table->EditBox()->selectAll();
    QTest::keyClicks(Table->EditBox(), "13,25");
    QTest::mouseClick(Table, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(Row(*Table, 3).Load, 13.25);
    // A new stress replaces the typed 13.25 with 10*3/5 = 6, and a later commit click does not
    // bring it back.
    Table->SetStress(10);
    QCOMPARE(Row(*Table, 3).Load, 6.0);
    QTest::mouseClick(Table, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(Row(*Table, 3).Load, 6.0);
    // An editor open when the rows change is closed, and its text never lands.
    QTest::mouseClick(Table, Qt::LeftButton, {}, Centre(TPointTable::CurrentCell(2)));
    Table->EditBox()->selectAll();
    QTest::keyClicks(Table->EditBox(), "16");
    Table->SetStress(20);
    QVERIFY(!Table->EditBox()->isVisible());
    QTest::mouseClick(Table, Qt::LeftButton, {}, QPoint(2, 2));
    // The 16 typed before the stress change is dropped; row 2 keeps 4 + 16*2/5 = 10.4.
    QCOMPARE(Row(*Table, 2).Current, 10.4);
  }

  void aTickedBoxTellsItsCodeInATooltip() {
    Table->SetStress(20);
    Table->SetEnabledItems(5);
    Table->Model().OnBoxChecked = [](int, bool& bValue, double, int32_t& hwValue) {
      if (bValue) hwValue = 2200;
    };
    QTest::mouseClick(Table, Qt::LeftButton, {}, Centre(TPointTable::BoxCell(1)));
    const QPoint at = Centre(TPointTable::BoxCell(1));
    QHelpEvent help(QEvent::ToolTip, at, Table->mapToGlobal(at));
    QApplication::sendEvent(Table, &help);
    // The test polls for up to five seconds because the tooltip can appear after sendEvent
    // returns.
    QTRY_COMPARE_WITH_TIMEOUT(QToolTip::text(), QStringLiteral("Входной код: 2200"), 5000);
    QToolTip::hideText();
  }

  void textThatIsNoNumberIsReportedAndChangesNothing() {
    Table->SetStress(20);
    Table->SetEnabledItems(5);
    QTest::mouseClick(Table, Qt::LeftButton, {}, Centre(TPointTable::CurrentCell(2)));
    QLineEdit* edit = Table->EditBox();
    edit->selectAll();
    // The key filter lets a second dot through, so this text reaches the editor and fails only
    // when it is committed.
    QTest::keyClicks(edit, "1.2.3");
    QTest::mouseClick(Table, Qt::LeftButton, {}, Centre(TPointTable::BoxCell(4)));
    // The box is found by the watcher's timer, so the count is polled rather than read at once.
    QTRY_COMPARE_WITH_TIMEOUT(Watcher->Boxes.size(), 1, 5000);
    const qvcal::test::TBoxRecord box = Watcher->Boxes.first();
    QCOMPARE(box.Title, QStringLiteral("Ошибка"));
    QCOMPARE(box.Icon, QMessageBox::Critical);
    QVERIFY(box.HasOk);
    QCOMPARE(box.ButtonCount, 1);
    // The box has no parent widget.
    QVERIFY(!box.HasOwner);
    QVERIFY(box.Text.contains(QStringLiteral("1.2.3")));
    // The rest of the click did not happen, and the editor keeps its text for the next try.
    QCOMPARE(Row(*Table, 2).Current, 10.4);
    QVERIFY(!Row(*Table, 4).Checked);
    QVERIFY(edit->isVisible());
    QCOMPARE(edit->text(), QStringLiteral("1.2.3"));
    QTest::mouseClick(Table, Qt::LeftButton, {}, QPoint(2, 2));
    // Every further attempt to commit the same text raises another box.
    QTRY_COMPARE_WITH_TIMEOUT(Watcher->Boxes.size(), 2, 5000);
    // An empty text is no number either.
    edit->clear();
    QTest::mouseClick(Table, Qt::LeftButton, {}, QPoint(2, 2));
    QTRY_COMPARE_WITH_TIMEOUT(Watcher->Boxes.size(), 3, 5000);
    QCOMPARE(Row(*Table, 2).Current, 10.4);
  }

  void leavingTheEditorCommitsAndHidesIt() {
    Table->SetStress(20);
    Table->SetEnabledItems(5);
    QTest::mouseClick(Table, Qt::LeftButton, {}, Centre(TPointTable::LoadCell(1)));
    Table->EditBox()->selectAll();
    QTest::keyClicks(Table->EditBox(), "2.5");
    // Moving focus to the other widget commits the edit just as an outside click does, and shows
    // no box.
    Other->setFocus(Qt::TabFocusReason);
    QVERIFY(Other->hasFocus());
    QVERIFY(!Table->EditBox()->isVisible());
    QCOMPARE(Row(*Table, 1).Load, 2.5);
    QVERIFY(Watcher->Boxes.isEmpty());
  }

  void numbersUseTheDotWhateverTheLocale() {
    const QLocale saved;
    // The German locale uses a comma as its decimal separator, which is what makes the dot-only
    // behaviour visible. The saved default is restored at the end.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(qvcal::FormatValue(7.2), QStringLiteral("7.20"));
    double v = 0;
    QVERIFY(qvcal::ParseValue(QStringLiteral("12.5"), v));
    QCOMPARE(v, 12.5);
    // A comma is refused here, even though the editor's key filter turns a typed comma into a dot.
    QVERIFY(!qvcal::ParseValue(QStringLiteral("12,5"), v));
    QVERIFY(!qvcal::ParseValue(QString(), v));
    QLocale::setDefault(saved);
  }

  // Row y coordinates step by 17 pixels. With count 2, rows 0 to 2 are in use and row 5 is not;
  // only row 1 is ticked.
  void paintsRowsInUseWhiteAndMarksBlack() {
    Table->SetStress(20);
    Table->SetEnabledItems(2);
    QTest::mouseClick(Table, Qt::LeftButton, {}, Centre(TPointTable::BoxCell(1)));
    const QImage image = Table->grab().toImage();
    const auto at = [&](int X, int Y) { return QColor(image.pixel(X, Y)); };
    QCOMPARE(at(12, 17 * 0 + 6), qvcal::QtColour(qvcal::clWindow));   // row 0, inside the load cell
    QCOMPARE(at(12, 17 * 5 + 6), qvcal::QtColour(qvcal::clBtnFace));  // row 5 is out of use
    QCOMPARE(at(10, 17 * 5 + 10), qvcal::QtColour(qvcal::clGray));    // cell outline
    QCOMPARE(at(165, 17 * 1 + 11), QColor(Qt::black));                // the check mark
    QCOMPARE(at(165, 17 * 0 + 11), qvcal::QtColour(qvcal::clWindow));  // row 0 is not ticked
  }

 private:
  // Host owns the table and the other line edit through Qt parenting, so those two raw pointers
  // are not deleted separately.
  std::unique_ptr<QWidget> Host;
  TPointTable* Table = nullptr;
  QLineEdit* Other = nullptr;
  std::unique_ptr<qvcal::test::TModalWatcher> Watcher;
};

QTEST_MAIN(PointTableTest)
#include "point_table_test.moc"
