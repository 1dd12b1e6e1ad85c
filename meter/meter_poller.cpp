/*
 * Runs Loop on a thread that each constructor starts once its fields are set. Run opens the meter
 * first when an opener was given, then reads, reports each reading and waits Interval on Cv. After
 * every blocking call it checks Stopping under Mutex, so a stop request suppresses the callbacks
 * that would follow.
 */
#include "meter/meter_poller.h"

namespace qvcal::meter {

TMeterPoller::TMeterPoller(std::unique_ptr<TMeter> M, std::chrono::milliseconds I, TOnReading On)
    : Meter(std::move(M)), Interval(I), OnReading(std::move(On)) {
  Thread = std::thread([this] { Loop(); });
}

TMeterPoller::TMeterPoller(TOpen O, TOnOpened Opened, std::chrono::milliseconds I, TOnReading On)
    : Open(std::move(O)), OnOpened(std::move(Opened)), Interval(I), OnReading(std::move(On)) {
  Thread = std::thread([this] { Loop(); });
}

TMeterPoller::~TMeterPoller() {
  Stop();
}

void TMeterPoller::Stop() {
  RequestStop();
  if (Thread.joinable()) Thread.join();
}

void TMeterPoller::RequestStop() {
  {
    std::lock_guard<std::mutex> lock(Mutex);
    Stopping = true;
  }
  Cv.notify_all();
}

void TMeterPoller::Loop() {
  Run();
  // Set on every way out of Run, so Finished tells the owner that a join will not block.
  Done = true;
}

void TMeterPoller::Run() {
  if (Open) {
    TMeterIdentity id;
    std::string error;
    Meter = Open(id, error);
    {
      std::lock_guard<std::mutex> lock(Mutex);
      // Checked before OnOpened, so a stop during a slow open reports nothing.
      if (Stopping) return;
    }
    if (!OnOpened(Meter.get(), id, error) || !Meter) return;
  }
  for (;;) {
    const TMeterReading r = Meter->ReadMa();
    {
      std::lock_guard<std::mutex> lock(Mutex);
      if (Stopping) return;
    }
    OnReading(r);
    if (!r.Ok) return;
    std::unique_lock<std::mutex> lock(Mutex);
    // The predicate makes a RequestStop during the wait end the loop at once instead of after
    // Interval.
    if (Cv.wait_for(lock, Interval, [this] { return Stopping; })) return;
  }
}

}  // namespace qvcal::meter
