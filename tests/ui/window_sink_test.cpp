// The window's message sink: worker messages run on the window's thread while the worker
// waits, a modal box does not hold them up, and closing releases every waiting worker.
#include <QMessageBox>
#include <QTest>
#include <atomic>
#include <thread>

#include "tests/ui/modal_watcher.h"
#include "ui/window_sink_qt.h"

using qvcal::TQtWindowSink;

class WindowSinkTest : public QObject {
  Q_OBJECT

 private slots:
  void workerMessagesRunOnTheWindowThreadAndReturnTheResult() {
    QObject window;
    std::thread::id handledOn;
    TQtWindowSink sink(&window, [&](unsigned Msg, intptr_t W, intptr_t L) {
      handledOn = std::this_thread::get_id();
      return static_cast<intptr_t>(Msg + W + L);
    });
    std::atomic<intptr_t> result{0};
    std::thread worker([&] { result = sink.SendMessage(1025, 10, 5); });
    QTRY_COMPARE_WITH_TIMEOUT(result.load(), intptr_t{1040}, 5000);
    worker.join();
    QCOMPARE(handledOn, std::this_thread::get_id());
    // From the window's own thread the handler runs at once.
    QCOMPARE(sink.SendMessage(1026, 1, 1), intptr_t{1028});
  }

  void messagesAreServedWhileAModalBoxIsOpen() {
    QObject window;
    std::atomic<int> handled{0};
    TQtWindowSink sink(&window, [&](unsigned, intptr_t, intptr_t) { return ++handled; });
    std::atomic<bool> done{false};
    std::thread worker;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      if (!worker.joinable()) {
        worker = std::thread([&] {
          for (int i = 0; i < 5; ++i) sink.SendMessage(1025, i, 0);
          done = true;
        });
      }
      if (done) box->button(QMessageBox::Ok)->click();
    });
    answer.start(5);
    sink.ShowErrorBox("waiting for the operator");
    worker.join();
    QCOMPARE(handled.load(), 5);
  }

  void workerErrorBoxIsShownOnTheWindowThread() {
    QObject window;
    TQtWindowSink sink(&window, [](unsigned, intptr_t, intptr_t) { return intptr_t{0}; });
    qvcal::test::TModalWatcher watcher;
    std::atomic<bool> done{false};
    std::thread worker([&] {
      sink.ShowErrorBox("Файл не соотвествует типу датчика");
      done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
    worker.join();
    QCOMPARE(watcher.Texts(), QStringList{QStringLiteral("Файл не соотвествует типу датчика")});
    QCOMPARE(watcher.Boxes.first().Title, QStringLiteral("Ошибка"));
    QCOMPARE(watcher.Boxes.first().Icon, QMessageBox::Critical);
    QVERIFY(!watcher.Boxes.first().HasOwner);
  }

  void closingReleasesWaitingWorkersAndRefusesLaterOnes() {
    QObject window;
    std::atomic<int> handled{0};
    TQtWindowSink sink(&window, [&](unsigned, intptr_t, intptr_t) { return ++handled; });
    // The window's thread is busy elsewhere (no event loop runs): the worker waits...
    std::atomic<bool> returned{false};
    std::thread worker([&] {
      sink.SendMessage(1027, 0, 0);
      returned = true;
    });
    // ...until closing begins; joining it must not need the window's thread.
    sink.BeginClosing();
    worker.join();
    QVERIFY(returned);
    QVERIFY(sink.Closing());
    std::thread late([&] { QCOMPARE(sink.SendMessage(1025, 1, 0), intptr_t{0}); });
    late.join();
    QCOMPARE(sink.SendMessage(1025, 1, 0), intptr_t{0});
    // The call queued before closing is dropped, not run, when the loop comes round.
    QCoreApplication::processEvents();
    QCOMPARE(handled.load(), 0);
  }
};

QTEST_MAIN(WindowSinkTest)
#include "window_sink_test.moc"
