// Reassembles request frames from the byte stream the master side reads: bytes outside a
// frame are dropped, a start byte (C0) always opens a new frame (so a broken frame resyncs at
// the next one), the end byte (C1) closes it and hands the unstuffed packet on. A frame that
// would outgrow the link buffer is dropped whole.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace qvcal::sim {

class TFrameReader {
 public:
  using TPacketHandler = std::function<void(const uint8_t* Packet, int Len)>;

  explicit TFrameReader(TPacketHandler OnPacket);
  void Feed(const uint8_t* Data, int Count);
  void Reset();

 private:
  TPacketHandler OnPacket;
  std::vector<uint8_t> Stuffed;  // bytes of the frame under way, still stuffed
  std::vector<uint8_t> Packet;   // scratch for the unstuffed packet
  bool InFrame = false;
  bool Overflow = false;
};

}  // namespace qvcal::sim
