// The second-family simulator: its own reply header, the access handshake that guards the
// table, and the image check on command 96.
#include <gtest/gtest.h>

#include "qv2_1/access_to_device.h"
#include "sim/simulator.h"
#include "sim_client.h"

namespace qvcal::sim {
namespace {

using std::chrono::milliseconds;
using test::TSimClient;

// This is the index of the status byte in a reply; the data starts at index 5.
constexpr uint8_t kStatusByte = 4;

class Qv2_1Sim : public ::testing::Test {
 protected:
  static TSimConfig Config() {
    TSimConfig c;
    c.Family = 2;
    return c;
  }
  void SetUp() override {
    ASSERT_TRUE(Sim.Start());
    Client = std::make_unique<TSimClient>(Sim.PortPath());
    ASSERT_TRUE(Client->IsOpen());
  }

  // The tool's handshake; returns the status of the second command 19.
  int Handshake(bool RightResponse) {
    // Command 8 starts a new attempt. The first 19 carries the challenge and returns the device's
    // four bytes after the status, and that reply must also hold its two CRC bytes. The second 19
    // carries the response that MakeResponse derives from both, and flipping one bit of its last
    // byte makes it wrong. A result of -1 means a reply was missing or short.
    auto status = Client->Addressed(8);
    if (!status) return -1;
    const qv2_1::TChallenge challenge = {0x12, 0x34, 0x56, 0x78};
    auto answer = Client->Addressed(19, Bytes(challenge.begin(), challenge.end()));
    if (!answer || answer->size() < 5 + 4 + 2) return -1;
    qv2_1::TResponse response = qv2_1::MakeResponse(challenge, answer->data() + 5);
    if (!RightResponse) response[3] ^= 0x01;
    auto done = Client->Addressed(19, Bytes(response.begin(), response.end()));
    if (!done) return -1;
    return (*done)[kStatusByte];
  }

  TSimulator Sim{Config()};
  std::unique_ptr<TSimClient> Client;
};

TEST_F(Qv2_1Sim, RepliesCarryTheTransmittersOwnHeader) {
  const auto r = Client->Addressed(8);
  ASSERT_TRUE(r);
  // 12 05 90 00, status 0, ready bit, CRC; the probe 12 3F 00 00 08 is never echoed.
  EXPECT_EQ(*r, MakeAddressedPacket(0x05, 0x90, 0x00, {0x00, kStatusReadyBit}));
  EXPECT_TRUE(CrcValid(*r));

  // Clearing ready must clear the bit in the first data byte.
  Sim.SetStatusReady(false);
  EXPECT_EQ((*Client->Addressed(8))[5] & kStatusReadyBit, 0);

  const auto mode = Client->Addressed(7);
  ASSERT_TRUE(mode);
  EXPECT_EQ((*mode)[kStatusByte], 0);
  // Command 7 gives the mode in its first data byte.
  EXPECT_EQ((*mode)[5], kModeCalibration);

  Sim.SetLoad(10.0);  // 1000 + 1900 x 10
  const auto input = Client->Addressed(48);
  ASSERT_TRUE(input);
  // The reply is five bytes of header and status, a 16-bit little-endian input code and two CRC
  // bytes.
  ASSERT_EQ(input->size(), 9u);
  EXPECT_EQ(getU16le(&(*input)[5]), 20000);
}

TEST_F(Qv2_1Sim, ShortPacketsAndOtherAddressesGoUnanswered) {
  // Each packet must go unanswered for 150 ms: a short packet, one for address 62, and one for
  // address 63 whose last byte is flipped so its CRC fails.
  ASSERT_TRUE(Client->SendShort(0));
  EXPECT_FALSE(Client->Receive(milliseconds(150)));
  Bytes other = MakeAddressedPacket(62, 0, 0, {8});
  ASSERT_TRUE(Client->Write(EncodeFrame(other)));
  EXPECT_FALSE(Client->Receive(milliseconds(150)));
  Bytes broken = MakeAddressedPacket(63, 0, 0, {8});
  broken.back() ^= 0x80;
  ASSERT_TRUE(Client->Write(EncodeFrame(broken)));
  EXPECT_FALSE(Client->Receive(milliseconds(150)));
  // The simulator counts all three as ignored and none as an exchange.
  EXPECT_TRUE(Sim.WaitFor([&] { return Sim.IgnoredCount() == 3; }, milliseconds(3000)));
  EXPECT_EQ(Sim.ExchangeCount(), 0u);
}

TEST_F(Qv2_1Sim, TableCommandsAreRefusedBeforeTheHandshake) {
  const auto read = Client->Addressed(112);
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)[kStatusByte], kStatusLocked);
  // A locked reply holds only header, status and CRC, seven bytes, and the refused write leaves
  // the default image.
  EXPECT_EQ(read->size(), 7u);
  const TTable2Image image = MakeTable2Image({{500, 0}, {9000, 26010}});
  const auto write = Client->Addressed(96, Bytes(image.begin(), image.end()));
  ASSERT_TRUE(write);
  EXPECT_EQ((*write)[kStatusByte], kStatusLocked);
  EXPECT_EQ(Sim.Table2Image(), DefaultTable2Image());
}

TEST_F(Qv2_1Sim, WrongResponseIsDeniedAndRightOneUnlocks) {
  EXPECT_EQ(Handshake(false), kStatusAccessDenied);
  EXPECT_FALSE(Sim.Unlocked());
  EXPECT_EQ((*Client->Addressed(112))[kStatusByte], kStatusLocked);

  EXPECT_EQ(Handshake(true), kStatusOk);
  EXPECT_TRUE(Sim.Unlocked());
  const auto read = Client->Addressed(112);
  ASSERT_TRUE(read);
  // The reply is 69 bytes of header, status and the 64-byte image, plus two CRC bytes, with the
  // image starting at index 5.
  ASSERT_EQ(read->size(), 69u + 2u);
  EXPECT_EQ((*read)[kStatusByte], kStatusOk);
  const TTable2Image expected = DefaultTable2Image();
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), read->begin() + 5));

  // A new status command starts a new attempt: the table is locked again.
  ASSERT_TRUE(Client->Addressed(8));
  EXPECT_FALSE(Sim.Unlocked());
}

TEST_F(Qv2_1Sim, DeviceAnswersDifferPerAttempt) {
  ASSERT_TRUE(Client->Addressed(8));
  const auto a = Client->Addressed(19, {1, 2, 3, 4});
  ASSERT_TRUE(Client->Addressed(8));
  const auto b = Client->Addressed(19, {1, 2, 3, 4});
  ASSERT_TRUE(a && b);
  // The same challenge gives different device bytes after a new command 8.
  EXPECT_NE(Bytes(a->begin() + 5, a->begin() + 9), Bytes(b->begin() + 5, b->begin() + 9));
}

TEST_F(Qv2_1Sim, TableImageIsTakenOnlyWithItsCrc) {
  ASSERT_EQ(Handshake(true), kStatusOk);
  TTable2Image image = MakeTable2Image({{500, 0}, {9000, 13005}, {17000, 26010}});
  TTable2Image broken = image;
  // One flipped bit inside a point pair breaks the image's own CRC, so the table is refused for a
  // bad CRC and stays the default.
  broken[10] ^= 0x04;
  auto r = Client->Addressed(96, Bytes(broken.begin(), broken.end()));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[kStatusByte], kStatusBadCrc);
  EXPECT_EQ(Sim.Table2Image(), DefaultTable2Image());

  // Sixty bytes, a short image, is refused as bad data rather than as a bad CRC.
  r = Client->Addressed(96, Bytes(image.begin(), image.begin() + 60));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[kStatusByte], kStatusBadData);

  r = Client->Addressed(96, Bytes(image.begin(), image.end()));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[kStatusByte], kStatusOk);
  EXPECT_EQ(Sim.Table2Image(), image);

  // With the refuse fault set, even a valid image is answered as refused.
  Sim.SetFault(TFault::RefuseTable, true);
  r = Client->Addressed(96, Bytes(image.begin(), image.end()));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[kStatusByte], kStatusRefused);
}

TEST(Qv2_1SimImage, DefaultTableMatchesKnownBytes) {
  const TTable2Image image = DefaultTable2Image();
  // The bytes are 1000, 0, 20000 and 26010, each low byte first: the same two-point image the
  // table tests build, with the same CRC bytes 60 70.
  const Bytes head = {0xE8, 0x03, 0x00, 0x00, 0x20, 0x4E, 0x9A, 0x65};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), image.begin()));
  for (int i = 8; i < 62; ++i) EXPECT_EQ(image[i], 0xFF) << i;
  EXPECT_EQ(image[62], 0x60);
  EXPECT_EQ(image[63], 0x70);
}

}  // namespace
}  // namespace qvcal::sim
