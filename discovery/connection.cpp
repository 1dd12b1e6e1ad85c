#include "discovery/connection.h"

#include <utility>

#include "discovery/protocol_determinate.h"
#include "qv2/qv2_dev.h"
#include "qv2_1/qv2_1_dev.h"

namespace qvcal {

namespace {

// Unpublishes a slot and hands its object out, so that it is destroyed outside SlotLock.
template <typename T>
std::unique_ptr<T> TakeSlot(std::mutex& SlotLock, std::unique_ptr<T>& Owner,
                            std::atomic<T*>& Published) {
  std::lock_guard<std::mutex> lock(SlotLock);
  Published.store(nullptr, std::memory_order_release);
  return std::move(Owner);
}

template <typename T>
T* FillSlot(std::mutex& SlotLock, std::unique_ptr<T>& Owner, std::atomic<T*>& Published,
            std::unique_ptr<T> Dev) {
  std::lock_guard<std::mutex> lock(SlotLock);
  if (!Owner) {
    Owner = std::move(Dev);
    Published.store(Owner.get(), std::memory_order_release);
  }
  return Owner.get();
}

}  // namespace

TConnection::TConnection() = default;

TConnection::~TConnection() {
  TakeSlot(SlotLock, Dev2_1Owner, Dev2_1Ptr).reset();
  TakeSlot(SlotLock, Dev2Owner, Dev2Ptr).reset();
}

qv2::QV2Dev* TConnection::StoreDev2(std::unique_ptr<qv2::QV2Dev> Dev) {
  return FillSlot(SlotLock, Dev2Owner, Dev2Ptr, std::move(Dev));
}

qv2_1::QV2_1Dev* TConnection::StoreDev2_1(std::unique_ptr<qv2_1::QV2_1Dev> Dev) {
  return FillSlot(SlotLock, Dev2_1Owner, Dev2_1Ptr, std::move(Dev));
}

void TConnection::Shutdown(TProtocolDet& Detector) {
  // No pass of discovery's link runs after this, so no hand-over can fill a slot any more.
  Detector.Halt();
  // The second-family device detaches from discovery's link, which is still alive here.
  TakeSlot(SlotLock, Dev2_1Owner, Dev2_1Ptr).reset();
  Detector.EndLink();
  TakeSlot(SlotLock, Dev2Owner, Dev2Ptr).reset();
}

void TConnection::Shutdown(std::unique_ptr<TProtocolDet>& Detector) {
  if (Detector) {
    Shutdown(*Detector);
    Detector.reset();
  } else {
    TakeSlot(SlotLock, Dev2_1Owner, Dev2_1Ptr).reset();
    TakeSlot(SlotLock, Dev2Owner, Dev2Ptr).reset();
  }
}

}  // namespace qvcal
