// The access handshake's two local pieces: the challenge and the response to the device's
// answer. Response bit j = bit T1[j] of the challenge (first byte most significant) xor
// bit T2[j] of the device answer; the response goes out most significant byte first.
//
// T1 and T2 are a key shared with the transmitters. They are kept as one named setting,
// QVCAL_ACCESS_KEY, whose default is the built-in key; the key is never printed or logged.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <random>

namespace qvcal::qv2_1 {

using TChallenge = std::array<uint8_t, 4>;
using TResponse = std::array<uint8_t, 4>;

struct TAccessKey {
  std::array<uint8_t, 32> T1;  // challenge bit for each response bit 0..31
  std::array<uint8_t, 32> T2;  // device-answer bit for each response bit 0..31
};

// The environment variable that overrides the built-in key: 128 hex digits, T1 then T2,
// each a permutation of 0..31. Anything else is ignored and the built-in key used.
inline constexpr const char* kAccessKeySetting = "QVCAL_ACCESS_KEY";

// The key in force for this process, read once.
const TAccessKey& AccessKey();
// Parses a setting's text; false (Key untouched) unless it is a valid key.
bool ParseAccessKey(const char* Text, TAccessKey& Key);

// The process's challenge generator: seeded once with a fixed value, so every start of the
// program sends the same sequence of challenges.
class TChallengeGenerator {
 public:
  static constexpr uint32_t kSeed = 0x51563231;
  TChallengeGenerator() : Engine(kSeed) {}
  TChallenge Next();

 private:
  std::mutex Mutex;  // guards Engine: the connect job and tools may ask from several threads
  std::mt19937 Engine;
};

TChallenge MakeChallenge();
// DeviceReply: at least 4 bytes; bytes beyond the fourth are ignored.
TResponse MakeResponse(const TChallenge& Challenge, const uint8_t* DeviceReply,
                       const TAccessKey& Key = AccessKey());

}  // namespace qvcal::qv2_1
