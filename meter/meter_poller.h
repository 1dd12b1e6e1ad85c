// Reads a meter over and over on a thread of its own, for a front end whose own thread must
// never wait on an instrument (the window): each reading goes to OnReading on the poller's
// thread, and the front end hands it to its own thread (the window through its message sink).
// The meter may be opened and identified there too, which can take the meter's whole time-out:
// OnOpened says how that went, and whether to go on reading.
// A reading that fails is reported once and ends the polling: a meter that failed is not asked
// again (its late answer could pass for the next reading's).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "meter/meter.h"

namespace qvcal::meter {

class TMeterPoller {
 public:
  using TOnReading = std::function<void(const TMeterReading&)>;
  // Opens and identifies the meter; null with Error when it cannot.
  using TOpen =
      std::function<std::unique_ptr<TMeter>(TMeterIdentity& Identity, std::string& Error)>;
  // The outcome of TOpen (Meter null: failed, with Error); false: read nothing, end.
  using TOnOpened = std::function<bool(const TMeter* Meter, const TMeterIdentity& Identity,
                                       const std::string& Error)>;

  // Starts reading at once, one reading every Interval (after the previous one has come).
  TMeterPoller(std::unique_ptr<TMeter> Meter, std::chrono::milliseconds Interval,
               TOnReading OnReading);
  // Opens the meter on the poller's thread first, then reads as above.
  TMeterPoller(TOpen Open, TOnOpened OnOpened, std::chrono::milliseconds Interval,
               TOnReading OnReading);
  ~TMeterPoller();  // Stop
  TMeterPoller(const TMeterPoller&) = delete;
  TMeterPoller& operator=(const TMeterPoller&) = delete;

  // Ends the polling and joins the thread (a reading under way is waited for, at most the
  // meter's time-out); no OnReading comes after it returns.
  void Stop();
  // Asks the thread to end after what it is doing (no OnReading comes after that); the
  // destructor or Stop joins it.
  void RequestStop();
  // The thread has nothing left to do (it can be joined without a wait).
  bool Finished() const { return Done; }

 private:
  void Loop();
  void Run();

  std::unique_ptr<TMeter> Meter;
  TOpen Open;
  TOnOpened OnOpened;
  std::chrono::milliseconds Interval;
  TOnReading OnReading;
  std::mutex Mutex;  // guards Stopping
  std::condition_variable Cv;
  bool Stopping = false;
  std::atomic<bool> Done{false};
  std::thread Thread;
};

}  // namespace qvcal::meter
