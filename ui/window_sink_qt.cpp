#include "ui/window_sink_qt.h"

#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <memory>

#include "ui/error_box.h"

namespace qvcal {

namespace {

struct TCall {
  bool Done = false;  // guarded by the sink's Lock
  intptr_t Result = 0;
};

}  // namespace

TQtWindowSink::TQtWindowSink(QObject* Target, THandler OnMessage)
    : Window(Target), Handler(std::move(OnMessage)) {}

bool TQtWindowSink::RunOnWindowThread(const std::function<intptr_t()>& Fn, intptr_t& Result) {
  if (QThread::currentThread() == Window->thread()) {
    if (Closing()) return false;
    Result = Fn();
    return true;
  }
  auto call = std::make_shared<TCall>();
  {
    std::lock_guard<std::mutex> lock(Lock);
    if (ClosingFlag) return false;
  }
  // A queued call rather than a blocking one: the waiting side must stay releasable by
  // BeginClosing, which a blocked queued connection would not allow. The window's thread runs
  // it from its event loop, a modal box's loop included; should the window go first, Qt drops
  // the call and the closing flag has released the waiter already.
  QMetaObject::invokeMethod(
      Window,
      [this, call, Fn] {
        if (Closing()) return;
        const intptr_t result = Fn();
        {
          std::lock_guard<std::mutex> lock(Lock);
          call->Result = result;
          call->Done = true;
        }
        CallDone.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(Lock);
  // A window message has no deadline of its own (a handler may show a modal box for as long as
  // the operator takes); the wait re-checks every second only as a guard against a lost wake.
  while (!call->Done && !ClosingFlag) CallDone.wait_for(lock, std::chrono::seconds(1));
  if (!call->Done) return false;
  Result = call->Result;
  return true;
}

intptr_t TQtWindowSink::SendMessage(unsigned Msg, intptr_t WParam, intptr_t LParam) {
  intptr_t result = 0;
  RunOnWindowThread([this, Msg, WParam, LParam] { return Handler(Msg, WParam, LParam); }, result);
  return result;
}

void TQtWindowSink::ShowErrorBox(const std::string& Text) {
  const QString text = QString::fromStdString(Text);
  intptr_t ignored = 0;
  RunOnWindowThread(
      [text] {
        qvcal::ShowErrorBox(text);
        return intptr_t{0};
      },
      ignored);
}

void TQtWindowSink::BeginClosing() {
  {
    std::lock_guard<std::mutex> lock(Lock);
    ClosingFlag = true;
  }
  CallDone.notify_all();
}

bool TQtWindowSink::Closing() const {
  std::lock_guard<std::mutex> lock(Lock);
  return ClosingFlag;
}

}  // namespace qvcal
