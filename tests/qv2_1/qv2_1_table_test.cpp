/*
 * Checks the second-family calibration table on its own, with no device. It covers how points
 * become the 64-byte image, how currents become output codes, and how CodeToMicroamps reads a
 * current back from point pairs. The image holds fifteen four-byte little-endian pairs of input
 * and output code, then two filler bytes 0xFF, and ends in two CRC bytes, so CrcValid holds over
 * all 64 bytes; unused pairs are 0xFFFF filler. MakeTable builds Image from Points,
 * LoadDataToPoints appends the image's pairs to Points, and Reset empties Points but leaves Image.
 */
#include "qv2_1/qv2_1_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "link/frame_codec.h"

namespace qvcal::qv2_1 {
namespace {

// Copies the byte view of the image so it compares with plain byte vectors.
std::vector<uint8_t> Image(const TTable& T) {
  const auto bytes = T.ImageBytes();
  return {bytes.begin(), bytes.end()};
}

TEST(QV2_1Table, EmptyTableImageIsFillerAndItsCrc) {
  TTable t;
  ASSERT_TRUE(t.MakeTable());
  // Fifteen filler pairs and the two filler bytes make 62 bytes of 0xFF, followed by the CRC
  // bytes.
  std::vector<uint8_t> expected(62, 0xFF);
  expected.push_back(0x00);
  expected.push_back(0x14);
  EXPECT_EQ(Image(t), expected);
  EXPECT_EQ(Image(TTable{}), expected);  // a new table already holds that image
}

TEST(QV2_1Table, TwoPointImageIsLittleEndianPairsThenFiller) {
  TTable t;
  t.AddRawPoint(1000, 0);
  t.AddRawPoint(20000, 26010);
  ASSERT_TRUE(t.MakeTable());
  // The pairs are 1000 and 0, then 20000 (0x4E20) and 26010 (0x659A), each low byte first; 54
  // filler bytes cover the thirteen unused pairs and the two trailing bytes.
  std::vector<uint8_t> expected = {0xE8, 0x03, 0x00, 0x00, 0x20, 0x4E, 0x9A, 0x65};
  expected.insert(expected.end(), 54, 0xFF);
  expected.push_back(0x60);
  expected.push_back(0x70);
  EXPECT_EQ(Image(t), expected);
}

TEST(QV2_1Table, FifteenPointsFillEverySlot) {
  TTable t;
  for (int k = 0; k < 15; ++k)
    t.AddRawPoint(static_cast<uint16_t>(100 * k), static_cast<uint16_t>(k));
  ASSERT_TRUE(t.MakeTable());
  const auto bytes = Image(t);
  for (int k = 0; k < 15; ++k) {
    // Pair k starts at byte 4k: the input code low byte first, then the output code.
    EXPECT_EQ(bytes[4 * k] | bytes[4 * k + 1] << 8, 100 * k);
    EXPECT_EQ(bytes[4 * k + 2] | bytes[4 * k + 3] << 8, k);
  }
  // Bytes 60 and 61 stay filler even with every slot in use.
  EXPECT_EQ(bytes[60], 0xFF);
  EXPECT_EQ(bytes[61], 0xFF);
  EXPECT_TRUE(CrcValid(bytes.data(), 64));
}

TEST(QV2_1Table, SixteenPointsAreARangeErrorAndKeepTheImage) {
  TTable t;
  t.AddRawPoint(1, 2);
  t.MakeTable();
  const auto before = t.Image;
  for (int k = 0; k < 15; ++k) t.AddRawPoint(static_cast<uint16_t>(k), 0);
  // Sixteen points do not fit the fifteen slots, and the throw comes before Image is written.
  EXPECT_THROW(t.MakeTable(), std::range_error);
  EXPECT_EQ(t.Image, before);
}

TEST(QV2_1Table, AddPointTurnsCurrentIntoOutputCode) {
  struct Case {
    double Current;
    uint16_t Code;
  };
  // The cases fit 1625.6 codes per mA away from 4 mA, rounded: 12 mA is 8 × 1625.6 = 13004.8,
  // which gives 13005. A current below 4 mA gives the same code as the same distance above, so 3
  // mA and 5 mA both give 1626.
  const Case cases[] = {{4.0, 0},    {12.0, 13005}, {20.0, 26010}, {24.0, 32512},
                        {3.0, 1626}, {5.0, 1626},   {44.31, 65528}};
  for (const Case& c : cases) {
    TTable t;
    ASSERT_TRUE(t.AddPoint(77, c.Current)) << c.Current;
    ASSERT_EQ(t.Points.size(), 1u);
    EXPECT_EQ(t.Points[0].OutputCode, c.Code) << c.Current;
    EXPECT_EQ(t.Points[0].InputCode, 77);
  }
}

TEST(QV2_1Table, AddPointRoundsHalfToEven) {
  // Currents whose code lies exactly halfway between two integers.
  struct Case {
    double Current;
    uint16_t Code;
  };
  // Each current is 0.0390625 mA or a multiple of it from 4 mA, so its code ends in exactly .5.
  // For example, 0.0390625 × 1625.6 = 63.5 goes to 64, while 190.5 goes to 190.
  for (const Case& c :
       {Case{4.0390625, 64}, Case{4.1171875, 190}, Case{4.1953125, 318}, Case{3.9609375, 64}}) {
    TTable t;
    t.AddPoint(0, c.Current);
    EXPECT_EQ(t.Points[0].OutputCode, c.Code) << c.Current;
  }
}

TEST(QV2_1Table, CurrentsTooFarFrom4mAAreRefusedWithTheListUnchanged) {
  TTable t;
  t.AddPoint(5, 12.0);
  // NaN and infinity are refused like out-of-range currents, and each refusal leaves the earlier
  // point as it was.
  for (double bad : {50.0, -40.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    try {
      t.AddPoint(6, bad);
      ADD_FAILURE() << bad << " was taken";
    } catch (const std::range_error& e) {
      // The window and qvctl show this text to the operator as it is.
      EXPECT_STREQ(e.what(), "Выходной код вне допустимого диапазона") << bad;
    }
    ASSERT_EQ(t.Points.size(), 1u);
    EXPECT_EQ(t.Points[0].OutputCode, 13005);
  }
}

TEST(QV2_1Table, AddPointKeepsSixteenBitsOfTheInputCode) {
  TTable t;
  // Only the low 16 bits are kept: 0x12345 becomes 0x2345, and -1 becomes 0xFFFF.
  t.AddPoint(0x12345, 4.0);
  t.AddPoint(-1, 4.0);
  EXPECT_EQ(t.Points[0].InputCode, 0x2345);
  EXPECT_EQ(t.Points[1].InputCode, 0xFFFF);
}

TEST(QV2_1Table, LoadDataToPointsAppendsTheFifteenPairsOfTheImage) {
  TTable t;
  t.AddRawPoint(1000, 0);
  t.AddRawPoint(20000, 26010);
  t.MakeTable();
  t.Reset();
  EXPECT_TRUE(t.Points.empty());
  // All fifteen pairs are appended, filler included: the two real points are followed by thirteen
  // 0xFFFF pairs.
  t.LoadDataToPoints();
  ASSERT_EQ(t.Points.size(), 15u);
  EXPECT_EQ(t.Points[1].InputCode, 20000);
  EXPECT_EQ(t.Points[1].OutputCode, 26010);
  EXPECT_EQ(t.Points[2].InputCode, 0xFFFF);
  EXPECT_EQ(t.Points[14].OutputCode, 0xFFFF);
  // Filler pairs round-trip into the same image.
  const auto before = Image(t);
  // Rebuilding from those fifteen pairs writes the filler back as 0xFFFF, so the image is
  // unchanged.
  t.MakeTable();
  EXPECT_EQ(Image(t), before);
}

const std::vector<TTablePoint> kTwoPoints = {{1000, 0}, {20000, 26010}};

TEST(QV2_1Conversion, WorkedExamplesOfTheTwoPointTable) {
  struct Case {
    uint16_t Code;
    int32_t Microamps;
  };
  // Input 10500 is halfway from 1000 to 20000, so its output code is half of 26010, 13005, which
  // reads as 12000 µA. Codes below 1000 or above 20000 extend the end segments.
  for (const Case& c : {Case{1000, 4000}, Case{10500, 12000}, Case{20000, 20000}, Case{500, 3578},
                        Case{30000, 28421}}) {
    EXPECT_EQ(CodeToMicroamps(kTwoPoints, c.Code), c.Microamps) << c.Code;
  }
}

TEST(QV2_1Conversion, FillerAndDegenerateTables) {
  const TTablePoint filler{0xFFFF, 0xFFFF};
  std::vector<TTablePoint> withFiller = kTwoPoints;
  withFiller.insert(withFiller.end(), 13, filler);
  const std::vector<TTablePoint> threePoints = {{1000, 0}, {5000, 6502}, {20000, 26010}};
  std::vector<TTablePoint> threeWithFiller = threePoints;
  threeWithFiller.insert(threeWithFiller.end(), 12, filler);
  // This is 0xF830, which reads as -2000 as a signed 16-bit code; 0 then lies halfway to 2000,
  // giving half of 13005, which reads as 8000 µA.
  const std::vector<TTablePoint> negative = {{static_cast<uint16_t>(-2000), 0}, {2000, 13005}};

  struct Case {
    const char* What;
    std::vector<TTablePoint> Points;
    uint16_t Code;
    int32_t Microamps;
  };
  // Pairs of 0xFFFF and 0xFFFF are skipped, so 0xFFFF itself, read as -1, falls below the first
  // real point and gives 3157. With no real point the result is 0, and one point gives its own
  // current at every code. Where neighbouring points share an input code, the first of them gives
  // the current.
  const Case cases[] = {
      {"above the last real point follows the last segment", withFiller, 30000, 28421},
      {"filler pairs change nothing between points", withFiller, 10500, 12000},
      {"below the first point with filler", withFiller, 500, 3578},
      {"a negative code with filler", withFiller, 0xFFFF, 3157},
      {"three points: second segment", threeWithFiller, 12500, 14000},
      {"three points: above the last", threeWithFiller, 25000, 24000},
      {"only filler", std::vector<TTablePoint>(15, filler), 1234, 0},
      {"no point at all", {}, 1234, 0},
      {"one point", {{5000, 13005}}, 100, 12000},
      {"one point and filler", {{5000, 13005}, filler, filler}, 60000, 12000},
      {"no slope: nearest point", {{1000, 0}, {1000, 26010}}, 900, 4000},
      {"no slope above: first of equals", {{1000, 26010}, {1000, 0}}, 3000, 20000},
      {"no slope in the middle segment", {{0, 0}, {1000, 13005}, {1000, 26010}}, 1500, 12000},
      {"codes from 32768 are negative", negative, 0xF830, 4000},
      {"zero between negative and positive", negative, 0, 8000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodeToMicroamps(c.Points, c.Code), c.Microamps) << c.What;
  }
}

TEST(QV2_1Conversion, ValuesBeyondThirtyTwoBitsAreClamped) {
  // Slope +-65535 codes per input code across the whole input range: about +-2.6e9 µA.
  const std::vector<TTablePoint> rising = {{0x8000, 0}, {0x8001, 65535}};
  const std::vector<TTablePoint> falling = {{0x8000, 65535}, {0x8001, 0}};
  // Input 32767 lies 65534 codes past the first point, far beyond int32, and the result is clamped
  // to the limit rather than wrapping.
  EXPECT_EQ(CodeToMicroamps(rising, 32767), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(CodeToMicroamps(falling, 32767), std::numeric_limits<int32_t>::min());
}

}  // namespace
}  // namespace qvcal::qv2_1
