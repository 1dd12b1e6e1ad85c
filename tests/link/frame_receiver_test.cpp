// The receive path fed from memory: chunking, pending requests and the answer's life.
#include "link/frame_receiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvcal {
namespace {

struct TRecorder {
  std::vector<Bytes> Passed;
  TFrameReceiver Rx{[this](const uint8_t* F, int N) { Passed.emplace_back(F, F + N); }};
};

Bytes Concat(std::initializer_list<Bytes> Parts) {
  Bytes all;
  for (const Bytes& p : Parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Noise, a frame broken off by another start byte and ended, two good frames: whatever the
// chunks, the same frames come out in the same order.
TEST(FrameReceiver, EveryWayOfSplittingTheStreamDeliversTheSameFrames) {
  const Bytes a = EncodeFrame(Bytes{0xFF, 0x03, 0xC0, 0x3E});  // sum-valid, stuffed C0
  const Bytes b = EncodeFrame(Bytes{0xFF, 0x04, 0xDB, 0x22});
  const Bytes stream = Concat({{0x00, 0xC1, 0xDB}, {0xC0, 0x01, 0xC0, 0x02, 0xC1}, a, {0x55}, b});
  for (size_t cut1 = 0; cut1 <= stream.size(); ++cut1) {
    for (size_t cut2 = cut1; cut2 <= stream.size(); ++cut2) {
      TRecorder r;
      r.Rx.Feed(stream.data(), static_cast<uint32_t>(cut1), 0);
      r.Rx.Feed(stream.data() + cut1, static_cast<uint32_t>(cut2 - cut1), 0);
      r.Rx.Feed(stream.data() + cut2, static_cast<uint32_t>(stream.size() - cut2), 0);
      ASSERT_EQ(r.Passed.size(), 2u) << cut1 << "/" << cut2;
      EXPECT_EQ(r.Passed[0], (Bytes{0xFF, 0x03, 0xC0, 0x3E}));
      EXPECT_EQ(r.Passed[1], (Bytes{0xFF, 0x04, 0xDB, 0x22}));
    }
  }
}

TEST(FrameReceiver, OnlyTheFirstMatchingFrameIsTheReplyAndALateOneNeverCountsForTheNext) {
  TRecorder r;
  const Bytes reply = EncodeFrame(MakeAddressedPacket(63, 0, 0, Bytes{48, 0, 0x34, 0x12}));
  r.Rx.ExpectReply(48);
  EXPECT_TRUE(r.Rx.Feed(reply.data(), static_cast<uint32_t>(reply.size()), 2));
  EXPECT_EQ(r.Rx.Pending(), -1);
  ASSERT_TRUE(r.Rx.HasAnswer());
  EXPECT_EQ(r.Rx.AnswerLength(), 8);  // the CRC bytes are not delivered
  // The same frame again, with nothing pending, goes to the handler.
  EXPECT_FALSE(r.Rx.Feed(reply.data(), static_cast<uint32_t>(reply.size()), 2));
  EXPECT_EQ(r.Passed.size(), 1u);
  // A new request forgets the old answer.
  r.Rx.ExpectReply(7);
  EXPECT_FALSE(r.Rx.HasAnswer());
  EXPECT_EQ(r.Rx.Pending(), 7);
}

TEST(FrameReceiver, ResetForgetsAnUnfinishedFrame) {
  TRecorder r;
  const Bytes head{0xC0, 0xFF, 0x02};
  r.Rx.Feed(head.data(), 3, 0);
  EXPECT_TRUE(r.Rx.Collecting());
  r.Rx.Reset();
  const Bytes frame = EncodeFrame(Bytes{0xFF, 0x02, 0xFF});
  r.Rx.ExpectReply(2);
  EXPECT_TRUE(r.Rx.Feed(frame.data(), static_cast<uint32_t>(frame.size()), 0));
  EXPECT_EQ(Bytes(r.Rx.Answer(), r.Rx.Answer() + r.Rx.AnswerLength()), (Bytes{0xFF, 0x02, 0xFF}));
}

}  // namespace
}  // namespace qvcal
