// Reads a meter over and over on a thread of its own, for a front end whose own thread must
// never wait on an instrument (the window): each reading goes to OnReading on the poller's
// thread, and the front end hands it to its own thread (the window through its message sink).
// A reading that fails is reported once and ends the polling: a meter that failed is not asked
// again (its late answer could pass for the next reading's).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "meter/meter.h"

namespace qvcal::meter {

class TMeterPoller {
 public:
  using TOnReading = std::function<void(const TMeterReading&)>;

  // Starts reading at once, one reading every Interval (after the previous one has come).
  TMeterPoller(std::unique_ptr<TMeter> Meter, std::chrono::milliseconds Interval,
               TOnReading OnReading);
  ~TMeterPoller();  // Stop
  TMeterPoller(const TMeterPoller&) = delete;
  TMeterPoller& operator=(const TMeterPoller&) = delete;

  // Ends the polling and joins the thread (a reading under way is waited for, at most the
  // meter's time-out); no OnReading comes after it returns.
  void Stop();

 private:
  void Loop();

  std::unique_ptr<TMeter> Meter;
  std::chrono::milliseconds Interval;
  TOnReading OnReading;
  std::mutex Mutex;  // guards Stopping
  std::condition_variable Cv;
  bool Stopping = false;
  std::thread Thread;
};

}  // namespace qvcal::meter
