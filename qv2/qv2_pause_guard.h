// Holds a device's poll job back for a whole table operation and lets it go on every exit.
#pragma once

namespace qvcal::qv2 {

template <typename TDev>
class TPauseGuard {
 public:
  explicit TPauseGuard(TDev& Dev) : Dev(Dev) { Dev.Pause(); }
  ~TPauseGuard() { Dev.Resume(); }
  TPauseGuard(const TPauseGuard&) = delete;
  TPauseGuard& operator=(const TPauseGuard&) = delete;

 private:
  TDev& Dev;
};

}  // namespace qvcal::qv2
