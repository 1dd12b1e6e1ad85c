// The first-family simulator as the tool meets it on the line: the reply layouts, the zero and
// above all the chunked load protocol.
#include <gtest/gtest.h>

#include <string>

#include "sim/simulator.h"
#include "sim_client.h"

namespace qvcal::sim {
namespace {

using std::chrono::milliseconds;
using test::TSimClient;

// Reads the little-endian 16-bit value at offsets 2 and 3, after the 0xFF lead byte and the
// command byte; the reply needs at least four bytes.
uint16_t Code(const Bytes& Reply) {
  return getU16le(&Reply[2]);
}

class Qv2Sim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Sim.Start());
    Client = std::make_unique<TSimClient>(Sim.PortPath());
    ASSERT_TRUE(Client->IsOpen());
  }

  // Sends chunk Index as command 8's data, the kTable1ChunkBytes bytes starting at Index ×
  // kTable1ChunkBytes; Index must stay below kTable1Chunks.
  std::optional<Bytes> Chunk(const TTable1Image& Image, int Index) {
    return Client->Short(8, Bytes(Image.begin() + Index * kTable1ChunkBytes,
                                  Image.begin() + (Index + 1) * kTable1ChunkBytes));
  }

  // Entry k holds k × 16, so an active table turns input 4000 into 64000, and the top entry, 4094
  // × 16 = 65504, still fits in 16 bits.
  static TTable1Image Ramp() {
    std::vector<uint16_t> entries(4095);
    for (size_t k = 0; k < entries.size(); ++k) entries[k] = static_cast<uint16_t>(k * 16);
    return MakeTable1Image(entries);
  }

  TSimulator Sim{TSimConfig{}};
  // Declared after Sim, so it is destroyed first and closes its end of the line while the
  // simulator still runs.
  std::unique_ptr<TSimClient> Client;
};

TEST_F(Qv2Sim, IdentificationCarriesTextTerminatorAndTableFlag) {
  const auto r = Client->Short(0);
  ASSERT_TRUE(r);
  const Bytes expected = {0xFF, 0x00, 'Q', 'V', '2', '.', '2', 0x00, kTableInactiveFlag};
  // One byte beyond the expected ones: the trailing sum.
  ASSERT_EQ(r->size(), expected.size() + 1);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), r->begin()));
  EXPECT_TRUE(SumCheck(r->data(), static_cast<int>(r->size()), 0));

  Sim.SetTable1(Ramp(), true);
  const auto active = Client->Short(0);
  ASSERT_TRUE(active);
  EXPECT_EQ((*active)[active->size() - 2], kTableActiveFlag);
}

TEST_F(Qv2Sim, InputFollowsLoadAndZero) {
  Sim.SetLoad(5.0);  // 400 + 360 x 5
  auto r = Client->Short(1);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 5u);
  EXPECT_EQ((*r)[1], 1);
  EXPECT_EQ(Code(*r), 2200);

  // Zero set at this load: it reads as the zero offset from now on, and reset undoes it.
  ASSERT_TRUE(Client->Short(3));
  // The shift is 2200 − 400, so this load reads as the bare offset 400 and load 6 reads 2560 −
  // 1800 = 760.
  EXPECT_EQ(Sim.ZeroShift(), 1800);
  EXPECT_EQ(Code(*Client->Short(1)), 400);
  Sim.SetLoad(6.0);
  EXPECT_EQ(Code(*Client->Short(1)), 760);
  // Command 4 drops the shift, giving load 6 its full 400 + 360 × 6 = 2560.
  ASSERT_TRUE(Client->Short(4));
  EXPECT_EQ(Code(*Client->Short(1)), 2560);

  Sim.SetLoad(1000.0);  // far past full scale
  EXPECT_EQ(Code(*Client->Short(1)), 4095);
  Sim.SetLoad(-1000.0);
  EXPECT_EQ(Code(*Client->Short(1)), 0);
}

TEST_F(Qv2Sim, OutputIsLinearWithoutTableAndTheEntryWithOne) {
  Sim.SetLoad(10.0);                          // input 4000
  EXPECT_EQ(Code(*Client->Short(2)), 64015);  // 4000 x 65535 / 4095, rounded
  Sim.SetTable1(Ramp(), true);
  // The table's output is Ramp's entry at input 4000, that is 4000 × 16.
  EXPECT_EQ(Code(*Client->Short(2)), 64000);
  ASSERT_TRUE(Client->Short(5));  // erase
  EXPECT_FALSE(Sim.Table1Active());
  EXPECT_EQ(Code(*Client->Short(2)), 64015);
}

TEST_F(Qv2Sim, InOrderChunksLoadTheTable) {
  const TTable1Image image = Ramp();
  auto ready = Client->Short(8);
  ASSERT_TRUE(ready);
  // Command 8 without data asks for the load state; 0 means chunk 0 is awaited.
  EXPECT_EQ((*ready)[2], 0);
  for (int i = 0; i < kTable1Chunks; ++i) {
    const auto r = Chunk(image, i);
    ASSERT_TRUE(r) << "chunk " << i;
    EXPECT_EQ((*r)[1], 8);
    // Each reply names the chunk awaited next; the last answers kLoadComplete instead.
    EXPECT_EQ((*r)[2], i < kTable1Chunks - 1 ? i + 1 : kLoadComplete) << "chunk " << i;
    if (i < kTable1Chunks - 1) {
      EXPECT_FALSE(Sim.Table1Active());
    }
  }
  EXPECT_TRUE(Sim.Table1Active());
  EXPECT_EQ(Sim.Table1Image(), image);
  EXPECT_EQ(Sim.ExpectedChunk(), 0);

  // A longer timeout, for the whole image in one reply.
  const auto back = Client->Short(9, {}, milliseconds(5000));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 8195u);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), back->begin() + 2));
  EXPECT_TRUE(SumCheck(back->data(), static_cast<int>(back->size()), 0));
}

TEST_F(Qv2Sim, QueryDuringTransferAnswersTheChunkExpected) {
  const TTable1Image image = Ramp();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Chunk(image, i));
  auto state = Client->Short(8);
  ASSERT_TRUE(state);
  // The query answers the chunk awaited and leaves the transfer running, unlike the command 2 in
  // AnotherCommandAbandonsATransfer.
  EXPECT_EQ((*state)[2], 5);
  // The transfer goes on from there.
  for (int i = 5; i < kTable1Chunks; ++i) ASSERT_TRUE(Chunk(image, i));
  EXPECT_TRUE(Sim.Table1Active());
}

TEST_F(Qv2Sim, BadTableChecksumStartsOverAndKeepsTableInactive) {
  TTable1Image image = Ramp();
  // One flipped bit fails the image's check, so the last chunk answers 0 instead of kLoadComplete.
  image[100] ^= 0x01;
  std::optional<Bytes> last;
  for (int i = 0; i < kTable1Chunks; ++i) ASSERT_TRUE(last = Chunk(image, i));
  EXPECT_EQ((*last)[2], 0);
  EXPECT_FALSE(Sim.Table1Active());
  EXPECT_EQ((*Client->Short(8))[2], 0);
}

TEST_F(Qv2Sim, AnotherCommandAbandonsATransfer) {
  const TTable1Image image = Ramp();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Chunk(image, i));
  ASSERT_TRUE(Client->Short(2));
  // Any other command in mid-transfer resets the awaited chunk to 0.
  EXPECT_EQ((*Client->Short(8))[2], 0);
}

TEST_F(Qv2Sim, AddressedPacketsAreIgnored) {
  ASSERT_TRUE(Client->SendAddressed(8));
  EXPECT_FALSE(Client->Receive(milliseconds(150)));
  // The count may lag behind the silence on the line, so it is polled for.
  EXPECT_TRUE(Sim.WaitFor([&] { return Sim.IgnoredCount() == 1; }, milliseconds(3000)));
  EXPECT_EQ(Sim.ExchangeCount(), 0u);
  // A short packet with a bad sum is no request either.
  ASSERT_TRUE(Client->Write(EncodeFrame(Bytes{0xFF, 0x00, 0x02})));
  EXPECT_FALSE(Client->Receive(milliseconds(150)));
  EXPECT_TRUE(Sim.WaitFor([&] { return Sim.IgnoredCount() == 2; }, milliseconds(3000)));
  ASSERT_TRUE(Client->Short(0));
  // Only the valid request is counted and recorded, as its unstuffed packet.
  EXPECT_EQ(Sim.RequestCount(0), 1u);
  ASSERT_EQ(Sim.RecentRequests().size(), 1u);
  EXPECT_EQ(Sim.RecentRequests()[0], (Bytes{0xFF, 0x00, 0x01}));
}

}  // namespace
}  // namespace qvcal::sim
