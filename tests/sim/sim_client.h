// The tool's side of a simulator's line for its tests: a raw descriptor on the slave, frames
// written with the shared codec, replies read back with poll deadlines.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "link/frame_codec.h"

namespace qvcal::sim::test {

using std::chrono::milliseconds;

class TSimClient {
 public:
  explicit TSimClient(const std::string& Path);
  ~TSimClient();
  TSimClient(const TSimClient&) = delete;
  TSimClient& operator=(const TSimClient&) = delete;

  bool IsOpen() const { return Fd >= 0; }
  bool Write(const Bytes& Raw);
  bool SendShort(uint8_t Cmd, const Bytes& Data = {});
  bool SendAddressed(uint8_t Cmd, const Bytes& Data = {});
  // The next whole frame's packet, unstuffed; nullopt when none comes in time.
  std::optional<Bytes> Receive(milliseconds Timeout = milliseconds(3000));
  // One request, one reply.
  std::optional<Bytes> Short(uint8_t Cmd, const Bytes& Data = {},
                             milliseconds Timeout = milliseconds(3000));
  std::optional<Bytes> Addressed(uint8_t Cmd, const Bytes& Data = {},
                                 milliseconds Timeout = milliseconds(3000));
  // Every byte that arrives within Window, framing and all.
  Bytes ReadRaw(milliseconds Window);
  // True once the line takes bytes again within Timeout.
  bool CanWrite(milliseconds Timeout);
  // True once the line reports a hang-up (the simulator's master closed).
  bool WaitHangUp(milliseconds Timeout = milliseconds(3000));

 private:
  int Fd = -1;
  Bytes Pending;  // bytes read past the last frame handed out
};

}  // namespace qvcal::sim::test
