// Holds a poll job back for a whole sequence of commands sent from the window's thread and
// lets it go on every way out. Works on a link engine or on a device object (whose Pause also
// waits out a poll read under way).
#pragma once

namespace qvcal {

template <typename TPausable>
class TPauseGuard {
 public:
  explicit TPauseGuard(TPausable& Pausable) : Target(Pausable) { Target.Pause(); }
  ~TPauseGuard() { Target.Resume(); }
  TPauseGuard(const TPauseGuard&) = delete;
  TPauseGuard& operator=(const TPauseGuard&) = delete;

 private:
  TPausable& Target;
};

}  // namespace qvcal
