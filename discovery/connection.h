// The connection fields of the operator window: the port handed to a first-family device and
// the two device slots that discovery fills.
//
// Discovery creates each device object the first time it finds a transmitter of that family
// and stores it here; the object is never replaced, later finds restart it. Other threads (the
// window, the command-line tool) read the slots through the published raw pointers.
//
// Teardown order (Shutdown does it): the owner first makes its window sink refuse to block, so
// that no worker waits for a window that is going; then discovery's link loses its job (a
// pass under way, hand-over included, ends); then the second-family device goes (it runs on
// discovery's link, which must still be alive); then discovery's link ends (worker and reader
// joined, port closed); then the first-family device goes with its own link.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "base/window_sink.h"

namespace qvcal {

namespace qv2 {
class QV2Dev;
}
namespace qv2_1 {
class QV2_1Dev;
}
class TProtocolDet;

class TConnection {
 public:
  TConnection();
  // Runs Shutdown's device part when the owner has not: the second family first, then the first.
  ~TConnection();
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  TPortInfo PortInfo;

  qv2::QV2Dev* Dev2() const { return Dev2Ptr.load(std::memory_order_acquire); }
  qv2_1::QV2_1Dev* Dev2_1() const { return Dev2_1Ptr.load(std::memory_order_acquire); }

  // Discovery's hand-over stores a new device here. A slot is filled once: when it already
  // holds an object, the new one is dropped and the held one returned.
  qv2::QV2Dev* StoreDev2(std::unique_ptr<qv2::QV2Dev> Dev);
  qv2_1::QV2_1Dev* StoreDev2_1(std::unique_ptr<qv2_1::QV2_1Dev> Dev);

  // Ends discovery and both devices in the safe order (see the head of this file). The window
  // sink must already refuse to block. Afterwards Detector only answers Start and Stop with
  // nothing; the unique_ptr form also destroys it.
  void Shutdown(TProtocolDet& Detector);
  void Shutdown(std::unique_ptr<TProtocolDet>& Detector);

 private:
  std::mutex SlotLock;  // guards both owners (filled on discovery's worker, emptied by Shutdown)
  std::unique_ptr<qv2::QV2Dev> Dev2Owner;
  std::unique_ptr<qv2_1::QV2_1Dev> Dev2_1Owner;
  // Published copies of the owners for readers on other threads; set once, cleared only by
  // Shutdown before the object goes.
  std::atomic<qv2::QV2Dev*> Dev2Ptr{nullptr};
  std::atomic<qv2_1::QV2_1Dev*> Dev2_1Ptr{nullptr};
};

}  // namespace qvcal
