// Shared pieces of the Windows tests: the COM ports the harness set up, the requests that the
// far-end responder (pty_responder) understands, and a receive handler that records what the
// port delivered and lets a test wait for it with a deadline.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "link/frame_codec.h"
#include "link/rs_level.h"

namespace qvcal::wintest {

// A deadline that only catches hangs; nothing here is a timing goal.
inline constexpr std::chrono::seconds kHangDeadline{20};

// Responder commands (short packets).
inline constexpr uint8_t kCmdEcho = 0x01;
inline constexpr uint8_t kCmdBurst = 0x02;
inline constexpr uint8_t kCmdHangUp = 0x03;
inline constexpr uint8_t kCmdStall = 0x04;  // data: how long, in ms (16-bit LE)

// The COM port names that the harness registered, from QVCAL_TEST_PORTS ("COM5,COM6"); each
// is served by its own responder. Tests use these ports and no other.
inline std::vector<std::string> TestPorts() {
  std::vector<std::string> Ports;
  const char* Env = std::getenv("QVCAL_TEST_PORTS");
  std::string List = Env ? Env : "";
  size_t Start = 0;
  while (Start < List.size()) {
    size_t Comma = List.find(',', Start);
    if (Comma == std::string::npos) Comma = List.size();
    if (Comma > Start) Ports.push_back(List.substr(Start, Comma - Start));
    Start = Comma + 1;
  }
  return Ports;
}

// A short packet (FF cmd data... sum).
inline Bytes ShortPacket(uint8_t Cmd, const Bytes& Data = {}) {
  Bytes Packet(Data.size() + 3);
  int Len = static_cast<int>(Packet.size());
  BuildShortPacket(Cmd, Data.data(), static_cast<int>(Data.size()), Packet.data(), Len);
  Packet.resize(static_cast<size_t>(Len));
  return Packet;
}

inline Bytes BurstRequestFrame(uint16_t Count) {
  Bytes Data(2);
  putU16le(Data.data(), Count);
  return EncodeFrame(ShortPacket(kCmdBurst, Data));
}

// Byte I of a burst.
inline uint8_t BurstByte(size_t I) {
  return static_cast<uint8_t>(I % 251);
}

// Records every OnData call of a port.
class TReceived {
 public:
  TRSLevel::TDataHandler Handler() {
    return [this](bool IsError, const uint8_t* Data, uint32_t Count) {
      std::lock_guard Guard(Lock);
      if (IsError) {
        ++Errors;
      } else {
        Bytes_.insert(Bytes_.end(), Data, Data + Count);
        Chunks.push_back(Count);
        if (Sealed) ++DataAfterSeal;
      }
      Changed.notify_all();
    };
  }

  // Waits until at least Count bytes have arrived.
  bool WaitForBytes(size_t Count) {
    std::unique_lock Guard(Lock);
    return Changed.wait_for(Guard, kHangDeadline, [&] { return Bytes_.size() >= Count; });
  }
  bool WaitForError() {
    std::unique_lock Guard(Lock);
    return Changed.wait_for(Guard, kHangDeadline, [&] { return Errors > 0; });
  }
  // Waits until Sequence appears anywhere in the bytes received.
  bool WaitForSequence(const Bytes& Sequence) {
    std::unique_lock Guard(Lock);
    return Changed.wait_for(Guard, kHangDeadline, [&] {
      return std::search(Bytes_.begin(), Bytes_.end(), Sequence.begin(), Sequence.end()) !=
             Bytes_.end();
    });
  }
  // Waits until the bytes hold a whole frame (C0 ... C1) and returns it; empty at the deadline.
  Bytes WaitForFrame() {
    std::unique_lock Guard(Lock);
    Bytes Frame;
    Changed.wait_for(Guard, kHangDeadline, [&] {
      Frame = FirstFrameLocked();
      return !Frame.empty();
    });
    return Frame;
  }

  // From now on any data delivered counts as a fault (DataAfterSeal).
  void Seal() {
    std::lock_guard Guard(Lock);
    Sealed = true;
  }
  void Clear() {
    std::lock_guard Guard(Lock);
    Bytes_.clear();
    Chunks.clear();
    Errors = 0;
    Sealed = false;
    DataAfterSeal = 0;
  }

  Bytes AllBytes() const {
    std::lock_guard Guard(Lock);
    return Bytes_;
  }
  std::vector<uint32_t> ChunkSizes() const {
    std::lock_guard Guard(Lock);
    return Chunks;
  }
  int DataCallsAfterSeal() const {
    std::lock_guard Guard(Lock);
    return DataAfterSeal;
  }

 private:
  Bytes FirstFrameLocked() const {
    size_t Start = 0;
    while (Start < Bytes_.size() && Bytes_[Start] != kFrameStart) ++Start;
    for (size_t I = Start + 1; I < Bytes_.size(); ++I) {
      if (Bytes_[I] == kFrameEnd) return Bytes(Bytes_.begin() + Start, Bytes_.begin() + I + 1);
    }
    return {};
  }

  mutable std::mutex Lock;  // guards everything below
  std::condition_variable Changed;
  Bytes Bytes_;
  std::vector<uint32_t> Chunks;
  int Errors = 0;
  bool Sealed = false;
  int DataAfterSeal = 0;
};

// Brings the responder behind a port to a known state before a test: a request of our own ends
// whatever it was still sending for an earlier test (an unfinished burst), and once its reply
// is in, nothing else is on the way.
inline bool SettlePort(const std::string& Path) {
  TReceived Got;
  TRSLevel Port(Got.Handler());
  if (!Port.Open(Path, 115200)) return false;
  const auto Now = std::chrono::steady_clock::now().time_since_epoch().count();
  Bytes Token(8);
  for (size_t I = 0; I < Token.size(); ++I) Token[I] = static_cast<uint8_t>(Now >> (8 * I));
  const Bytes Request = EncodeFrame(ShortPacket(kCmdEcho, Token));
  return Port.Write(Request.data(), static_cast<int>(Request.size()), true) == Request.size() &&
         Got.WaitForSequence(Request);
}

}  // namespace qvcal::wintest
