/*
 * Feeds raw bytes through a small state machine and calls the handler once for each closed frame
 * that unstuffs.
 */
#include "sim/frame_reader.h"

#include <utility>

#include "link/frame_codec.h"

namespace qvcal::sim {

TFrameReader::TFrameReader(TPacketHandler Handler) : OnPacket(std::move(Handler)) {
  Stuffed.reserve(kLinkBufferSize);
  Packet.resize(kLinkBufferSize);
}

void TFrameReader::Reset() {
  Stuffed.clear();
  InFrame = false;
  Overflow = false;
}

void TFrameReader::Feed(const uint8_t* Data, int Count) {
  for (int i = 0; i < Count; ++i) {
    const uint8_t b = Data[i];
    if (b == kFrameStart) {
      Stuffed.clear();
      InFrame = true;
      Overflow = false;
      continue;
    }
    if (!InFrame) continue;
    if (b == kFrameEnd) {
      InFrame = false;
      // An empty frame or one that overflowed yields nothing, though its end byte still closes it.
      if (Overflow || Stuffed.empty()) continue;
      int len = kLinkBufferCapacity;
      if (UnstuffBytes(Stuffed.data(), static_cast<int>(Stuffed.size()), Packet.data(), len)) {
        OnPacket(Packet.data(), len);
      }
      continue;
    }
    // Past capacity, the rest of this frame is ignored until the next start byte clears Overflow.
    if (static_cast<int>(Stuffed.size()) >= kLinkBufferCapacity) {
      Overflow = true;
      continue;
    }
    Stuffed.push_back(b);
  }
}

}  // namespace qvcal::sim
