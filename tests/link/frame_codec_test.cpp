/*
 * Checks the link framing layer byte for byte: stuffing and unstuffing, each one's capacity
 * limits, the sum checksum, the CRC-16, little-endian helpers, and the short and addressed packet
 * builders. Every codec call takes an in-out length: the buffer capacity going in, and the bytes
 * written or -1 coming out. The tests pin both the success flag and that length.
 */
#include "link/frame_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace qvcal {
namespace {

// Over-allocates past the capacity but passes only the capacity as the limit. Any negative length
// becomes an empty result, so a failed call compares equal to an empty vector.
Bytes Stuff(const Bytes& src, int capacity, bool* ok = nullptr) {
  Bytes dst(static_cast<size_t>(capacity) + 8, 0xEE);
  int len = capacity;
  const bool result = StuffBytes(src.data(), static_cast<int>(src.size()), dst.data(), len);
  if (ok) *ok = result;
  if (len < 0) return {};
  dst.resize(static_cast<size_t>(len));
  return dst;
}

struct UnstuffCase {
  Bytes src;
  Bytes out;
  bool ok;
};

TEST(FrameCodec, StuffingEscapesTheThreeSpecialBytesAndRoundTrips) {
  bool ok = false;
  // Each special byte becomes 0xDB plus a second byte (C0→DC, DB→DD, C1→DE), so four input bytes
  // grow to seven.
  const Bytes stuffed = Stuff({0xC0, 0xDB, 0xC1, 0x05}, 100, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(stuffed, (Bytes{0xDB, 0xDC, 0xDB, 0xDD, 0xDB, 0xDE, 0x05}));

  Bytes back(16);
  int len = 16;
  ASSERT_TRUE(UnstuffBytes(stuffed.data(), static_cast<int>(stuffed.size()), back.data(), len));
  back.resize(static_cast<size_t>(len));
  EXPECT_EQ(back, (Bytes{0xC0, 0xDB, 0xC1, 0x05}));
}

TEST(FrameCodec, UnstuffingDropsUndefinedAndTrailingEscapes) {
  // The decoder skips an escape followed by an undefined byte, and a trailing escape, without
  // failing. A source that is only an escape decodes to nothing and reports false.
  const UnstuffCase cases[] = {
      {{0x01, 0xDB, 0x7F, 0x02}, {0x01, 0x02}, true},
      {{0x01, 0xDB}, {0x01}, true},
      {{0xDB}, {}, false},
      {{0xC0, 0xC1}, {0xC0, 0xC1}, true},  // no special meaning inside the decoder
      {{}, {}, true},                      // empty source: length 0, success
  };
  for (const auto& c : cases) {
    Bytes out(16);
    int len = 16;
    EXPECT_EQ(UnstuffBytes(c.src.data(), static_cast<int>(c.src.size()), out.data(), len), c.ok);
    ASSERT_GE(len, 0);
    out.resize(static_cast<size_t>(len));
    EXPECT_EQ(out, c.out);
  }
}

TEST(FrameCodec, CapacityBoundariesDifferBetweenEncoderAndDecoder) {
  const Bytes four{1, 2, 3, 4};
  bool ok = true;
  // The encoder needs one spare byte beyond the output, so four plain bytes fit capacity 5 but not
  // 4.
  EXPECT_TRUE(Stuff(four, 4, &ok).empty());
  EXPECT_FALSE(ok);  // the encoder refuses a source as long as its capacity
  EXPECT_EQ(Stuff(four, 5, &ok), four);
  EXPECT_TRUE(ok);

  Bytes out(4);
  int len = 4;
  EXPECT_TRUE(UnstuffBytes(four.data(), 4, out.data(), len));  // the decoder accepts it
  EXPECT_EQ(len, 4);
  len = 3;
  EXPECT_FALSE(UnstuffBytes(four.data(), 4, out.data(), len));
  EXPECT_EQ(len, -1);

  // Ten C0 bytes need twenty: a capacity of 15 fails midway with -1.
  EXPECT_TRUE(Stuff(Bytes(10, 0xC0), 15, &ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_EQ(Stuff(Bytes(10, 0xC0), 21, &ok).size(), 20u);

  // An escape that would land one byte past the capacity fails too.
  EXPECT_TRUE(Stuff({0x01, 0xC1, 0xC1}, 4, &ok).empty());
  EXPECT_FALSE(ok);
  // Empty source: nothing written, false.
  EXPECT_TRUE(Stuff({}, 4, &ok).empty());
  EXPECT_FALSE(ok);
}

TEST(FrameCodec, SumHelpers) {
  // FF+02+34+12+B9 = 0x200, which is 0 mod 256, so the full reply checks against 0. The first four
  // bytes sum to 0x147, and 256-0x47 gives the checksum 0xB9.
  const uint8_t reply[] = {0xFF, 0x02, 0x34, 0x12, 0xB9};
  EXPECT_TRUE(SumCheck(reply, 5, 0));
  EXPECT_FALSE(SumCheck(reply, 4, 0));
  EXPECT_FALSE(SumCheck(reply, 0, 0));
  EXPECT_FALSE(SumCheck(reply, 0, 0xFF));
  EXPECT_EQ(SumChecksum(reply, 4), 0xB9);
  EXPECT_EQ(SumChecksum(reply, 0), 0);
  const uint8_t zero[] = {0x00};
  EXPECT_EQ(SumChecksum(zero, 1), 0);  // (256 - 0) mod 256
}

TEST(FrameCodec, Crc16KnownAnswersAndByteOrder) {
  const std::string check = "123456789";
  EXPECT_EQ(Crc16(reinterpret_cast<const uint8_t*>(check.data()), 9), 0x4B37);
  // Empty input returns the register's start value untouched.
  EXPECT_EQ(Crc16(nullptr, 0), 0xFFFF);

  const Bytes probe = MakeAddressedPacket(63, 0, 0, {0x08});
  EXPECT_EQ(probe, (Bytes{0x12, 0x3F, 0x00, 0x00, 0x08, 0x91, 0xD1}));
  EXPECT_TRUE(CrcValid(probe));
  // All 56 single-bit flips of the seven-byte probe, header and CRC included, must fail
  // validation.
  for (size_t byte = 0; byte < probe.size(); ++byte) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes flipped = probe;
      flipped[byte] ^= static_cast<uint8_t>(1u << bit);
      EXPECT_FALSE(CrcValid(flipped)) << "byte " << byte << " bit " << bit;
    }
  }
}

TEST(FrameCodec, HelpersKeepLittleEndianOrder) {
  uint8_t buf[2];
  putU16le(buf, 0x1234);
  EXPECT_EQ(buf[0], 0x34);
  EXPECT_EQ(buf[1], 0x12);
  EXPECT_EQ(getU16le(buf), 0x1234);
  EXPECT_EQ(MakeHeader(5, 0x90, 0), (Bytes{0x12, 0x05, 0x90, 0x00}));
}

TEST(FrameCodec, ProbeAndRequestPacketsAreTheGoldenBytes) {
  uint8_t out[32];
  int len = 32;
  // The short form is FF, command, checksum. For command 0, FF+00+01 = 0x100, so the checksum is
  // 01; command 2 gives FF 02 FF.
  ASSERT_TRUE(BuildShortPacket(0, nullptr, 0, out, len));
  EXPECT_EQ(Bytes(out, out + len), (Bytes{0xFF, 0x00, 0x01}));
  EXPECT_EQ(EncodeFrame(Bytes(out, out + len)), (Bytes{0xC0, 0xFF, 0x00, 0x01, 0xC1}));

  len = 32;
  ASSERT_TRUE(BuildShortPacket(2, nullptr, 0, out, len));
  EXPECT_EQ(Bytes(out, out + len), (Bytes{0xFF, 0x02, 0xFF}));

  len = 32;
  ASSERT_TRUE(BuildAddressedPacket(8, nullptr, 0, out, len));
  EXPECT_EQ(EncodeFrame(Bytes(out, out + len)),
            (Bytes{0xC0, 0x12, 0x3F, 0x00, 0x00, 0x08, 0x91, 0xD1, 0xC1}));

  const uint8_t data[] = {0xC0, 0x01};
  len = 32;
  ASSERT_TRUE(BuildAddressedPacket(19, data, 2, out, len));
  // The builder leaves 0xC0 in the data unstuffed; only EncodeFrame escapes.
  EXPECT_EQ(Bytes(out, out + len), MakeAddressedPacket(63, 0, 0, {19, 0xC0, 0x01}));
}

TEST(FrameCodec, BuildersFitExactlyOrFailWithMinusOne) {
  const uint8_t data[4] = {1, 2, 3, 4};
  uint8_t out[16];
  struct Case {
    bool addressed;
    int capacity;
    bool ok;
    int len;
  };
  const Case cases[] = {
      {false, 7, true, 7}, {false, 6, false, -1}, {true, 11, true, 11}, {true, 10, false, -1}};
  for (const auto& c : cases) {
    int len = c.capacity;
    const bool ok = c.addressed ? BuildAddressedPacket(9, data, 4, out, len)
                                : BuildShortPacket(9, data, 4, out, len);
    EXPECT_EQ(ok, c.ok) << c.addressed << " " << c.capacity;
    EXPECT_EQ(len, c.len);
  }
}

}  // namespace
}  // namespace qvcal
