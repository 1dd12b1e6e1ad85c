/*
 * Tests of the access exchange. MakeResponse combines a four-byte challenge with the first four
 * bytes of an answer through a key's two 32-entry bit tables. TChallengeGenerator yields a
 * sequence that each new instance starts over. ParseAccessKey reads a key from hex text and
 * accepts it only when both tables are permutations.
 */
#include "qv2_1/access_to_device.h"

#include <gtest/gtest.h>

#include <string>

namespace qvcal::qv2_1 {
namespace {

// When challenge and answer match, the response is zero. An all-ones challenge with a zero answer
// gives all ones.
TEST(AccessToDevice, ResponsesThatDoNotDependOnTheKey) {
  const uint8_t zeros[4] = {0, 0, 0, 0};
  const uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(MakeResponse({0, 0, 0, 0}, zeros), (TResponse{0, 0, 0, 0}));
  EXPECT_EQ(MakeResponse({0xFF, 0xFF, 0xFF, 0xFF}, ones), (TResponse{0, 0, 0, 0}));
  EXPECT_EQ(MakeResponse({0xFF, 0xFF, 0xFF, 0xFF}, zeros), (TResponse{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(AccessToDevice, ResponseFollowsTheBitTablesMostSignificantByteFirst) {
  TAccessKey identity{};
  for (int j = 0; j < 32; ++j) identity.T1[j] = identity.T2[j] = static_cast<uint8_t>(j);
  const uint8_t answer[6] = {0x00, 0x00, 0x00, 0x0F, 0xAA, 0xBB};  // bytes past 4 are ignored
  // With identity tables the response is the challenge XOR the answer's first four bytes: 0x78 XOR
  // 0x0F gives 0x77.
  EXPECT_EQ(MakeResponse({0x12, 0x34, 0x56, 0x78}, answer, identity),
            (TResponse{0x12, 0x34, 0x56, 0x77}));

  TAccessKey swapped = identity;  // response bit 0 takes challenge bit 31
  swapped.T1[0] = 31;
  swapped.T1[31] = 0;
  const uint8_t zeros[4] = {};
  EXPECT_EQ(MakeResponse({0x80, 0, 0, 0}, zeros, swapped), (TResponse{0, 0, 0, 1}));

  const uint8_t answer2[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  const uint8_t longer[6] = {0xDE, 0xAD, 0xBE, 0xEF, 1, 2};
  EXPECT_EQ(MakeResponse({1, 2, 3, 4}, answer2), MakeResponse({1, 2, 3, 4}, longer));
}

// Two fresh generators agree value for value, yet consecutive values from one generator differ.
TEST(AccessToDevice, ChallengesRepeatFromOneStartToTheNext) {
  TChallengeGenerator first, second;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(first.Next(), second.Next());
  TChallengeGenerator third;
  EXPECT_NE(third.Next(), third.Next());
}

TEST(AccessToDevice, KeySettingAcceptsOnlyTwoPermutations) {
  std::string text;
  const char* hex = "0123456789abcdef";
  // 64 bytes as 128 hex characters: 0..31 for T1, then 31 down to 0 for T2, so T2[0] is 31.
  for (int i = 0; i < 64; ++i) {
    const int v = i < 32 ? i : 63 - i;
    text += hex[v / 16];
    text += hex[v % 16];
  }
  TAccessKey key = AccessKey();
  ASSERT_TRUE(ParseAccessKey(text.c_str(), key));
  EXPECT_EQ(key.T1[5], 5);
  EXPECT_EQ(key.T2[0], 31);

  const TAccessKey before = key;
  std::string repeated = text;
  repeated[1] = '1';  // T1 now holds bit 1 twice
  EXPECT_FALSE(ParseAccessKey(repeated.c_str(), key));
  // One byte short, one character too many, and null text are each refused.
  EXPECT_FALSE(ParseAccessKey(text.substr(0, 126).c_str(), key));
  EXPECT_FALSE(ParseAccessKey((text + "0").c_str(), key));
  EXPECT_FALSE(ParseAccessKey(nullptr, key));
  // A refused parse leaves the key as it was.
  EXPECT_EQ(key.T1, before.T1);
}

}  // namespace
}  // namespace qvcal::qv2_1
