// The classification of a probe's first reply, as the either-check link delivers it (check
// bytes included), and what counts as no reply at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/protocol_determinate.h"

namespace qvcal {
namespace {

// Builds the reply bytes as a string: each int is cast to char, so 0xFF and other values above
// 0x7F keep their low byte, and an empty list gives an empty string.
std::string Reply(const std::vector<int>& Bytes) {
  std::string s;
  for (int b : Bytes) s.push_back(static_cast<char>(b));
  return s;
}

struct TCase {
  const char* Name;
  std::vector<int> Bytes;
  uint8_t Family;
};

// Family 2 needs every one of these: b0 is 0x12, b1 is below 0x3B, b2 is within 0x80..0xF0, and
// the reply is at least seven bytes long. Any other reply of three or more bytes gives family 1,
// and one of two bytes or fewer gives 255.
TEST(ClassifyReplyTest, familyOfEveryReplyShape) {
  const TCase cases[] = {
      {"second family's own header with four more bytes",
       {0x12, 0x05, 0x90, 0x00, 0x00, 0xAB, 0xCD},
       2},
      {"b2 at the lower bound 0x80", {0x12, 0x05, 0x80, 0x00, 0x00, 0x11, 0x22}, 2},
      {"b2 at the upper bound 0xF0", {0x12, 0x05, 0xF0, 0x00, 0x00, 0x11, 0x22}, 2},
      {"b1 just below 0x3B", {0x12, 0x3A, 0x90, 0x00, 0x00, 0x11, 0x22}, 2},
      {"a longer second-family reply",
       {0x12, 0x05, 0x90, 0x00, 0x00, 0x04, 0x01, 0x02, 0x33, 0x44},
       2},
      {"b1 = 0x3B (the request's address side)", {0x12, 0x3B, 0x90, 0x00, 0x00, 0x11, 0x22}, 1},
      {"an echo of the request header 12 3F 00 00", {0x12, 0x3F, 0x00, 0x00, 0x08, 0x91, 0xD1}, 1},
      {"b2 = 0xF1 above the range", {0x12, 0x05, 0xF1, 0x00, 0x00, 0x11, 0x22}, 1},
      {"b2 = 0x7F below the range", {0x12, 0x05, 0x7F, 0x00, 0x00, 0x11, 0x22}, 1},
      {"6 bytes of the second family's start", {0x12, 0x05, 0x90, 0x00, 0x00, 0x11}, 1},
      {"b0 other than 0x12", {0x13, 0x05, 0x90, 0x00, 0x00, 0x11, 0x22}, 1},
      {"first-family identification", {0xFF, 0x00, 'Q', 'V', '2', 0x00, 0xAA, 0x00}, 1},
      {"three bytes", {0xFF, 0x00, 0x01}, 1},
      {"two bytes summing to zero", {0x01, 0xFF}, 255},
      {"one byte", {0x00}, 255},
      {"nothing", {}, 255},
  };
  // Each case's Name is streamed into the failure message, so a failing row names itself.
  for (const auto& c : cases) {
    EXPECT_EQ(TProtocolDet::ClassifyReply(Reply(c.Bytes)), c.Family) << c.Name;
  }
}

// The check is on the whole string: only an exact "Error" or kNoReply count as no reply, while
// "Errors" and the empty string both count as answers.
TEST(ClassifyReplyTest, theNoReplyTextIsNotAReply) {
  EXPECT_FALSE(TProtocolDet::Answered("Error"));
  EXPECT_FALSE(TProtocolDet::Answered(TProtocolDet::kNoReply));
  EXPECT_TRUE(TProtocolDet::Answered(Reply({0xFF, 0x00, 0x01})));
  EXPECT_TRUE(TProtocolDet::Answered("Errors"));
  EXPECT_TRUE(TProtocolDet::Answered(""));
}

}  // namespace
}  // namespace qvcal
