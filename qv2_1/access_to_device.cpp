/*
 * Builds the access handshake's local pieces: the key in force, read once from the environment or
 * else taken from the built-in tables; a locked generator that draws challenge bytes; and the
 * response, whose every bit mixes one challenge bit with one device-answer bit as the key selects.
 */
#include "qv2_1/access_to_device.h"

#include <cstdlib>

namespace qvcal::qv2_1 {

namespace {

// Built-in key: the factory's bit selection tables (each a permutation of 0..31).
constexpr TAccessKey kBuiltInKey = {
    {3,  10, 17, 24, 31, 6,  13, 20, 27, 2,  9,  16, 23, 30, 5,  12,
     19, 26, 1,  8,  15, 22, 29, 4,  11, 18, 25, 0,  7,  14, 21, 28},
    {11, 24, 5,  18, 31, 12, 25, 6,  19, 0,  13, 26, 7,  20, 1,  14,
     27, 8,  21, 2,  15, 28, 9,  22, 3,  16, 29, 10, 23, 4,  17, 30},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsPermutation(const std::array<uint8_t, 32>& T) {
  uint32_t seen = 0;
  for (uint8_t b : T) {
    // Checked before the shift, since shifting by 32 or more is undefined; 32 values below 32 fill
    // all 32 bits only when none repeats.
    if (b > 31) return false;
    seen |= 1u << b;
  }
  return seen == 0xFFFFFFFFu;
}

uint32_t BigEndian32(const uint8_t* p) {
  // First byte most significant: 01 02 03 04 gives 0x01020304.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

bool ParseAccessKey(const char* Text, TAccessKey& Key) {
  if (Text == nullptr) return false;
  TAccessKey parsed{};
  for (int i = 0; i < 64; ++i) {
    // The terminator is not a hex digit, so a short text stops parsing here without reading past
    // its end.
    const int hi = HexDigit(Text[2 * i]);
    if (hi < 0) return false;
    const int lo = HexDigit(Text[2 * i + 1]);
    if (lo < 0) return false;
    (i < 32 ? parsed.T1[i] : parsed.T2[i - 32]) = static_cast<uint8_t>(hi * 16 + lo);
  }
  // A text longer than 128 digits fails here; Key is written only after both tables pass.
  if (Text[128] != '\0' || !IsPermutation(parsed.T1) || !IsPermutation(parsed.T2)) return false;
  Key = parsed;
  return true;
}

const TAccessKey& AccessKey() {
  static const TAccessKey key = [] {
    TAccessKey k = kBuiltInKey;
    // A missing or invalid setting leaves k as the built-in key.
    ParseAccessKey(std::getenv(kAccessKeySetting), k);
    return k;
  }();
  return key;
}

TChallenge TChallengeGenerator::Next() {
  std::lock_guard<std::mutex> lock(Mutex);
  TChallenge c;
  // Takes the top byte of each 32-bit draw, four draws per challenge.
  for (auto& b : c) b = static_cast<uint8_t>(Engine() >> 24);
  return c;
}

TChallenge MakeChallenge() {
  static TChallengeGenerator generator;
  return generator.Next();
}

TResponse MakeResponse(const TChallenge& Challenge, const uint8_t* DeviceReply,
                       const TAccessKey& Key) {
  const uint32_t a = BigEndian32(Challenge.data());
  const uint32_t b = BigEndian32(DeviceReply);
  uint32_t r = 0;
  for (int j = 0; j < 32; ++j) {
    // With T1[j] = 5 and T2[j] = 0, bit j is bit 5 of a xor bit 0 of b.
    const uint32_t bit = ((a >> (Key.T1[j] & 31)) ^ (b >> (Key.T2[j] & 31))) & 1u;
    r |= bit << j;
  }
  return {static_cast<uint8_t>(r >> 24), static_cast<uint8_t>(r >> 16),
          static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r)};
}

}  // namespace qvcal::qv2_1
