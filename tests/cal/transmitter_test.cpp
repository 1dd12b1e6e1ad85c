// The family-neutral transmitter against the simulator of each family: the same calls read and
// write either family's table, and an image the second family's table cannot hold as it is
// never reaches the transmitter.
#include "cal/transmitter.h"

#include <gtest/gtest.h>

#include <vector>

#include "qv2/qv2_table.h"
#include "tests/qv2/qv2_fixture.h"
#include "tests/qv2_1/qv2_1_device_fixture.h"

namespace qvcal::cal {
namespace {

class FirstFamilyTransmitter : public qv2::test::QV2SimTest {};

TEST_F(FirstFamilyTransmitter, readsWritesAndErasesItsTable) {
  Connect();
  const auto tx = TransmitterOf(Dev.get(), nullptr);
  ASSERT_NE(tx, nullptr);
  EXPECT_EQ(tx->Family(), 1);
  EXPECT_TRUE(tx->ReadIdentity().Answered);
  EXPECT_EQ(tx->ReadInputCode(), 2200);

  qv2::TTable table;
  ASSERT_TRUE(table.AppendPoint(100, false, 4.0));
  ASSERT_TRUE(table.AppendPoint(4000, false, 20.0));
  ASSERT_TRUE(table.BuildImage(false));
  const std::vector<uint8_t> image(table.Image.begin(), table.Image.end());
  TFailure why = TFailure::Refused;
  ASSERT_TRUE(tx->WriteImage(image, {}, &why));
  EXPECT_EQ(why, TFailure::None);
  std::vector<uint8_t> back;
  ASSERT_TRUE(tx->ReadTable(back));
  EXPECT_EQ(back, image);
  EXPECT_EQ(tx->ReadTableActive(), std::optional<bool>(true));

  ASSERT_TRUE(tx->Has(TCommand::EraseTable));
  EXPECT_TRUE(tx->EraseTable(&why));
  EXPECT_EQ(tx->ReadTableActive(), std::optional<bool>(false));
  EXPECT_FALSE(tx->Has(TCommand::CorrectZero));
  EXPECT_FALSE(tx->CorrectZero(1000, {}, &why));
  EXPECT_EQ(why, TFailure::Refused);
}

class SecondFamilyTransmitter : public qv2_1::QV2_1DeviceTest {};

TEST_F(SecondFamilyTransmitter, writesAWholeImageAndRefusesADamagedOne) {
  Connect();
  const auto tx = TransmitterOf(nullptr, Dev.get());
  ASSERT_NE(tx, nullptr);
  EXPECT_EQ(tx->Family(), 2);
  EXPECT_EQ(tx->ImageSize(), 64u);
  EXPECT_TRUE(tx->ReadIdentity().Answered);
  EXPECT_EQ(tx->ReadTableActive(), std::optional<bool>(true));

  const auto made = sim::MakeTable2Image({{1000, 0}, {20000, 26010}});
  const std::vector<uint8_t> image(made.begin(), made.end());
  TFailure why = TFailure::Refused;
  ASSERT_TRUE(tx->WriteImage(image, {}, &why));
  std::vector<uint8_t> back;
  ASSERT_TRUE(tx->ReadTable(back));
  EXPECT_EQ(back, image);

  // A changed byte breaks the CRC; a filler slot before a point is not a table the device
  // object builds. Neither is sent.
  std::vector<uint8_t> damaged = image;
  damaged[3] ^= 0x01;
  std::vector<uint8_t> gap = image;
  gap[0] = gap[1] = gap[2] = gap[3] = 0xFF;
  for (const auto& bad : {damaged, gap, std::vector<uint8_t>(63, 0)}) {
    EXPECT_FALSE(tx->WriteImage(bad, {}, &why));
    EXPECT_EQ(why, TFailure::Refused);
  }
  const auto held = Sim->Table2Image();
  EXPECT_TRUE(std::equal(held.begin(), held.end(), image.begin()));
  EXPECT_FALSE(tx->Has(TCommand::EraseTable));
  EXPECT_FALSE(tx->SetZero(&why));
}

}  // namespace
}  // namespace qvcal::cal
