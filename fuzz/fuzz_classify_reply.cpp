// Discovery's reply classification, on any reply the either-check mode can take.
// Input: the reply's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "discovery/protocol_determinate.h"
#include "link/frame_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string reply(reinterpret_cast<const char*>(Data), Size);
  const uint8_t family = qvcal::TProtocolDet::ClassifyReply(reply);
  switch (family) {
    case 1:
      if (Size < 3) std::abort();
      break;
    case 2:
      if (Size < 7 || Data[0] != qvcal::kAddressedPacketHead) std::abort();
      break;
    case 255:
      if (Size >= 3) std::abort();  // every answer of three bytes or more is some family
      break;
    default:
      std::abort();
  }
  return 0;
}
