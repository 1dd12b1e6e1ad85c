/*
 * Reads single values out of a reply buffer at fixed offsets, checking the length before each
 * read. The value readers also require status 0, while the access readers and StatusOfReply take
 * the bytes whatever the status says.
 */
#include "qv2_1/qv2_1_reply.h"

#include <cstring>

#include "link/frame_codec.h"

namespace qvcal::qv2_1 {

namespace {
constexpr uint8_t kStatusAccessReady = 0x04;
}

int InputCodeFromReply(const uint8_t* Reply, int Len) {
  // Two data bytes are needed, so Len must reach 7.
  if (Len < kReplyDataByte + 2 || Reply[kReplyStatusByte] != 0) return -1;
  return getU16le(Reply + kReplyDataByte);
}

int ModeFromReply(const uint8_t* Reply, int Len) {
  if (Len <= kReplyDataByte || Reply[kReplyStatusByte] != 0) return -1;
  return Reply[kReplyDataByte];
}

bool AccessReadyInReply(const uint8_t* Reply, int Len) {
  return Len > kReplyDataByte && (Reply[kReplyDataByte] & kStatusAccessReady) != 0;
}

const uint8_t* AccessAnswerInReply(const uint8_t* Reply, int Len) {
  return Len >= kReplyDataByte + 4 ? Reply + kReplyDataByte : nullptr;
}

int StatusOfReply(const uint8_t* Reply, int Len) {
  return Len > kReplyStatusByte ? Reply[kReplyStatusByte] : -1;
}

bool TableFromReply(const uint8_t* Reply, int Len, TTablePoint* Entries, int& Count,
                    uint8_t* Image) {
  // Only a whole image is a table: a short reply would rebuild (and write back) a table that
  // has lost points.
  if (Len < kTableReplyMinLength) return false;
  // Leaving out the last four bytes (word 30 and the CRC) keeps the pair loop to words 0..29: with
  // Len 69, o runs 5, 9, ... 61, which is fifteen pairs.
  const int l = Len - 4;
  Count = 0;
  for (int o = kReplyDataByte; o < l - 3 && Count < kMaxTablePoints; o += 4) {
    Entries[Count++] = TTablePoint{getU16le(Reply + o), getU16le(Reply + o + 2)};
  }
  if (Image != nullptr) std::memcpy(Image, Reply + kReplyDataByte, kTableImageBytes);
  return true;
}

}  // namespace qvcal::qv2_1
