/*
 * Tests the transmitter table builder. Points pair an input code with an output code; AppendPoint
 * adds them from currents, or a test sets them directly. A zero point can go before the first
 * point and an extrapolated point after the last. BuildImage then turns the points into 4096
 * entries and their little-endian bytes. Entries 0..4094 come from lines between consecutive
 * points, held flat or carried on past the ends depending on the range, and entry 4095 holds their
 * 16-bit sum. Currents and lines round half to even, entries outside 0..65535 are marked 0xFFFF,
 * and a refused build keeps the last built table.
 */
#include "qv2/qv2_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qvcal::qv2 {
namespace {

// The value BuildImage must put in entry 4095: the sum of entries 0..4094 modulo 65536.
uint16_t Checksum(const TTable& T) {
  uint16_t sum = 0;
  for (int k = 0; k < kTableEntries - 1; ++k) sum = static_cast<uint16_t>(sum + T.Entries[k]);
  return sum;
}

// Entry k as two bytes, low byte at 2k and high byte at 2k + 1.
void ExpectImageMatchesEntries(const TTable& T) {
  for (int k = 0; k < kTableEntries; ++k) {
    ASSERT_EQ(T.Image[2 * k], T.Entries[k] & 0xFF) << "entry " << k;
    ASSERT_EQ(T.Image[2 * k + 1], T.Entries[k] >> 8) << "entry " << k;
  }
}

// Sets the points directly, past AppendPoint's checks, so the builder sees lists AppendPoint could
// never make.
TTable WithPoints(std::initializer_list<TTablePoint> Points) {
  TTable t;
  t.Points.assign(Points.begin(), Points.end());
  return t;
}

struct TCurrentCase {
  bool Mode24;
  double Current;
  int Code;  // -1: refused
};

TEST(QV2TableTest, CurrentsMapToCodesRoundingHalvesToEven) {
  // In 4..20 the code is (I - 4) / 16 x 65535, in 0..24 it is I / 24 x 65535; 4 mA in 0..24 gives
  // 10922.5, which rounds to the even 10922. Currents outside the range, NaN and infinity are
  // refused.
  const TCurrentCase cases[] = {
      {false, 4.0, 0},
      {false, 20.0, 65535},
      {false, 12.0, 32768},  // 32767.5
      {false, 3.0, -1},
      {false, 21.0, -1},
      {false, 3.999, -1},
      {true, 4.0, 10922},
      {true, 12.0, 32768},
      {true, 20.0, 54612},  // all halves
      {true, 0.0, 0},
      {true, 24.0, 65535},
      {true, 25.0, -1},
      {true, -0.1, -1},
      {true, std::numeric_limits<double>::quiet_NaN(), -1},
      {false, std::numeric_limits<double>::infinity(), -1},
  };
  for (const TCurrentCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.Mode24 ? "0..24 " : "4..20 ") << c.Current << " mA");
    TTable t;
    const bool added = t.AppendPoint(1000, c.Mode24, c.Current);
    if (c.Code < 0) {
      EXPECT_FALSE(added);
      EXPECT_TRUE(t.Points.empty());
    } else {
      ASSERT_TRUE(added);
      ASSERT_EQ(t.Points.size(), 1u);
      EXPECT_EQ(t.Points[0].InputCode, 1000);
      EXPECT_EQ(t.Points[0].OutputCode, c.Code);
    }
  }
}

TEST(QV2TableTest, AppendPointRefusesInputCodesPastTheEntries) {
  TTable t;
  EXPECT_TRUE(t.AppendPoint(4095, false, 20.0));
  EXPECT_FALSE(t.AppendPoint(4096, false, 20.0));
  EXPECT_FALSE(t.AppendPoint(65535, false, 20.0));
  EXPECT_EQ(t.Points.size(), 1u);
  t.Clear();
  EXPECT_TRUE(t.Points.empty());
}

TEST(QV2TableTest, InterpolateRoundsHalvesToEvenAndMarksOutOfRange) {
  // Arguments, as these cases trace them: two input codes, the code to evaluate, then the two
  // output codes; (0, 2, 1, 0, 1) is 0.5 on the line from 0/0 to 2/1.
  EXPECT_EQ(TTable::Interpolate(0, 2, 1, 0, 1), 0);  // 0.5
  EXPECT_EQ(TTable::Interpolate(0, 2, 1, 0, 3), 2);  // 1.5
  EXPECT_EQ(TTable::Interpolate(2, 0, 1, 3, 0), 2);  // same line, given the other way round
  EXPECT_EQ(TTable::Interpolate(0, 4, 4, 100, 65535), 65535);
  EXPECT_EQ(TTable::Interpolate(0, 1, 2, 100, 0), 0xFFFF);    // -100
  EXPECT_EQ(TTable::Interpolate(0, 1, 2, 0, 40000), 0xFFFF);  // 80000
  // Two equal input codes define no line, so no value comes back.
  EXPECT_FALSE(TTable::Interpolate(7, 7, 7, 0, 1).has_value());

  // Traced as start code, target code, slope and start output: 100 + (2100 - 2000) x 2.5 = 350.
  EXPECT_EQ(TTable::Extrapolate(2000, 2100, 2.5, 100), 350);
  EXPECT_EQ(TTable::Extrapolate(2000, 2001, 0.5, 0), 0);  // a half, to even
  EXPECT_EQ(TTable::Extrapolate(2000, 2001, 1.5, 0), 2);
  // 100000 here and 5 - 10 = -5 below both lie outside 0..65535 and become 0xFFFF.
  EXPECT_EQ(TTable::Extrapolate(0, 10, 10000.0, 0), 0xFFFF);
  EXPECT_EQ(TTable::Extrapolate(0, 10, -1.0, 5), 0xFFFF);
}

TEST(QV2TableTest, ZeroPointGoesOneStepBelowTheFirst) {
  for (bool mode24 : {false, true}) {
    // The first two points lie 1000 codes apart, so the zero point goes to 1000 - 1000 = 0, with
    // the 4 mA code of each range: 0 or 10922.
    TTable t = WithPoints({{1000, 20000}, {2000, 30000}});
    ASSERT_TRUE(t.PrependZeroPoint(mode24));
    ASSERT_EQ(t.Points.size(), 3u);
    EXPECT_EQ(t.Points[0].InputCode, 0);
    EXPECT_EQ(t.Points[0].OutputCode, mode24 ? 10922 : 0);
    EXPECT_EQ(t.Points[1].InputCode, 1000);
    EXPECT_EQ(t.Points[2].InputCode, 2000);
  }
  // Falling input codes step upwards.
  TTable falling = WithPoints({{2000, 20000}, {2500, 30000}});
  ASSERT_TRUE(falling.PrependZeroPoint(false));
  // 2000 to 2500 rises by 500, so the zero point goes to 2000 - 500 = 1500.
  EXPECT_EQ(falling.Points[0].InputCode, 1500);
}

TEST(QV2TableTest, ZeroPointNeedsTwoPoints) {
  TTable one = WithPoints({{1000, 20000}});
  EXPECT_FALSE(one.PrependZeroPoint(true));
  ASSERT_EQ(one.Points.size(), 2u);  // the 4 mA point stays, the list is refused
  EXPECT_EQ(one.Points[0].OutputCode, 10922);
  EXPECT_FALSE(one.BuildImage(true));

  TTable none;
  EXPECT_FALSE(none.PrependZeroPoint(false));
  EXPECT_EQ(none.Points.size(), 1u);
}

TEST(QV2TableTest, ZeroPointOutsideTheEntriesIsRefused) {
  // 500 - 1500 would wrap round to 64536 in 16 bits; 4000 + 100 lies past 4095.
  TTable below = WithPoints({{500, 20000}, {2000, 30000}});
  EXPECT_FALSE(below.PrependZeroPoint(false));
  EXPECT_EQ(below.Points.size(), 2u);
  TTable above = WithPoints({{4000, 20000}, {3900, 30000}});
  EXPECT_FALSE(above.PrependZeroPoint(false));
  EXPECT_EQ(above.Points.size(), 2u);
}

TEST(QV2TableTest, ExtrapolatedPointGoesOneStepBeyondTheLast) {
  // 2000 + (2000 - 1000) = 3000, and 30000 + 20000 = 50000.
  TTable t = WithPoints({{1000, 10000}, {2000, 30000}});
  ASSERT_TRUE(t.AppendExtrapolatedPoint());
  ASSERT_EQ(t.Points.size(), 3u);
  EXPECT_EQ(t.Points[2].InputCode, 3000);
  EXPECT_EQ(t.Points[2].OutputCode, 50000);

  TTable one = WithPoints({{1000, 10000}});
  // One point gives no slope; the call fails, yet a point is still appended.
  EXPECT_FALSE(one.AppendExtrapolatedPoint());
  EXPECT_EQ(one.Points.size(), 2u);
}

TEST(QV2TableTest, ExtrapolatedInputOutsideItsRangeIsRefusedAndOutputIsLimited) {
  struct TCase {
    TTablePoint A, B;
    int Output;  // -1: refused, nothing added
  };
  const TCase table[] = {
      {{3000, 10000}, {4000, 30000}, -1},     // input 5000
      {{2000, 10000}, {1000, 30000}, 50000},  // input 0
      {{1000, 10000}, {400, 30000}, -1},      // input -200 would wrap in 16 bits
      {{1000, 10000}, {2000, 60000}, 65535},  // output 110000 is limited, not wrapped to 44464
      {{1000, 30000}, {2000, 10000}, 0},      // output -10000 is limited, not wrapped to 55536
      {{1000, 0}, {2000, 32768}, 65535},      // output 65536, one past the range
      {{1000, 1}, {2000, 32768}, 65535},      // output 65535
  };
  for (const TCase& c : table) {
    SCOPED_TRACE(::testing::Message() << c.A.InputCode << "/" << c.A.OutputCode << " -> "
                                      << c.B.InputCode << "/" << c.B.OutputCode);
    TTable t = WithPoints({c.A, c.B});
    EXPECT_EQ(t.AppendExtrapolatedPoint(), c.Output >= 0);
    ASSERT_EQ(t.Points.size(), c.Output >= 0 ? 3u : 2u);
    if (c.Output >= 0) {
      EXPECT_EQ(t.Points[2].InputCode, 2 * c.B.InputCode - c.A.InputCode);
      EXPECT_EQ(t.Points[2].OutputCode, c.Output);
    }
  }
}

TEST(QV2TableTest, EveryRowCountOfDefaultCurrentsBuildsWithoutTheFullLoadRow) {
  // The point table's default currents are running sums of 16 / (rows - 1) from 4 mA; for some
  // row counts the extrapolated full-load point comes out at 65536 in the 4..20 mA range.
  for (const bool mode24 : {false, true}) {
    for (int rows = 3; rows <= 31; ++rows) {
      SCOPED_TRACE(::testing::Message() << rows << " rows, mode24 " << mode24);
      const double step = 16.0 / (rows - 1);
      double current = 4.0;
      TTable t;
      for (int row = 0; row < rows - 1; ++row) {
        // Summed as the point table sums them, so the currents carry the same floating-point
        // rounding; 4 + row x step could round differently.
        if (row > 0) current = step + current;
        // Input codes 300, 400 and on, one per row; the last current is 20 - step, so the
        // extrapolated point lands near 20 mA.
        ASSERT_TRUE(t.AppendPoint(static_cast<uint16_t>(300 + 100 * row), mode24, current));
      }
      ASSERT_TRUE(t.AppendExtrapolatedPoint());
      EXPECT_GE(t.Points.back().OutputCode, mode24 ? 54600 : 65530);
      EXPECT_TRUE(t.BuildImage(mode24));
    }
  }
}

TEST(QV2TableTest, Range4To20IsFlatOutsideThePointsAndLinearBetween) {
  TTable t;
  ASSERT_TRUE(t.AppendPoint(100, false, 4.0));
  ASSERT_TRUE(t.AppendPoint(4000, false, 20.0));
  ASSERT_TRUE(t.BuildImage(false));
  // In 4..20 the entries below the first point stay at its code, and those above the last stay at
  // the last's.
  for (int j = 0; j <= 100; ++j) ASSERT_EQ(t.Entries[j], 0) << j;
  for (int j = 4000; j <= 4094; ++j) ASSERT_EQ(t.Entries[j], 65535) << j;
  for (int j = 100; j <= 4000; ++j) {
    // nearbyintl rounds to nearest with ties to even under the default rounding mode, matching the
    // builder's rounding.
    const long double exact = (long double)65535 / 3900 * (j - 100);
    ASSERT_EQ(t.Entries[j], (uint16_t)std::nearbyintl(exact)) << j;
  }
  EXPECT_EQ(t.Entries[1075], 16384);  // 65535 / 3900 x 975 = 16383.75
  EXPECT_EQ(t.Entries[4095], Checksum(t));
  ExpectImageMatchesEntries(t);
}

TEST(QV2TableTest, ImageIsLittleEndian) {
  // Two equal codes give a flat line, and 4..20 keeps it flat at both ends, so every entry is
  // 0x1234.
  TTable t = WithPoints({{0, 0x1234}, {10, 0x1234}});
  ASSERT_TRUE(t.BuildImage(false));
  EXPECT_EQ(t.Entries[5], 0x1234);
  EXPECT_EQ(t.Image[10], 0x34);
  EXPECT_EQ(t.Image[11], 0x12);
  // Entry 4095: 4095 entries of 0x1234, modulo 65536.
  EXPECT_EQ(t.Entries[4095], static_cast<uint16_t>(4095u * 0x1234u));
  EXPECT_EQ(t.Image[8190], t.Entries[4095] & 0xFF);
  EXPECT_EQ(t.Image[8191], t.Entries[4095] >> 8);
}

TEST(QV2TableTest, Range0To24RisesFromZeroAndCarriesTheLastSlopeOn) {
  TTable t;
  ASSERT_TRUE(t.AppendPoint(1000, true, 4.0));   // 10922
  ASSERT_TRUE(t.AppendPoint(2000, true, 12.0));  // 32768
  ASSERT_TRUE(t.BuildImage(true));
  // In 0..24 the line starts from 0 at code 0 and runs to the first point: at 500 it is 10922 x
  // 500 / 1000 = 5461.
  EXPECT_EQ(t.Entries[0], 0);
  EXPECT_EQ(t.Entries[500], 5461);  // 5461.0
  EXPECT_EQ(t.Entries[1000], 10922);
  EXPECT_EQ(t.Entries[2000], 32768);
  // Slope 21846 / 1000 = 21.846 per code beyond 2000.
  EXPECT_EQ(t.Entries[2100], 34953);   // 32768 + 2184.6
  EXPECT_EQ(t.Entries[3499], 65515);   // 32768 + 32747.154
  EXPECT_EQ(t.Entries[3500], 0xFFFF);  // 65537 leaves the range
  EXPECT_EQ(t.Entries[4094], 0xFFFF);
  EXPECT_EQ(t.Entries[4095], Checksum(t));
  ExpectImageMatchesEntries(t);
}

TEST(QV2TableTest, Range0To24FallingTableStartsHighAndMarksItsFallBelowZero) {
  TTable t = WithPoints({{1000, 54612}, {2000, 32768}});
  ASSERT_TRUE(t.BuildImage(true));
  EXPECT_EQ(t.Entries[0], 0xFFFF);  // falls from the top of the range
  EXPECT_EQ(t.Entries[1000], 54612);
  // Slope -21.844: 32768 - 1500 x 21.844 = 2 at 3500, below zero from 3501 on.
  EXPECT_EQ(t.Entries[3500], 2);
  EXPECT_EQ(t.Entries[3501], 0xFFFF);
  EXPECT_EQ(t.Entries[4094], 0xFFFF);
}

TEST(QV2TableTest, PointsInFallingOrderBuildTheSameInnerRange) {
  const TTablePoint points[] = {{100, 0}, {1500, 20000}, {2600, 41000}, {4000, 65535}};
  TTable rising = WithPoints({points[0], points[1], points[2], points[3]});
  TTable falling = WithPoints({points[3], points[2], points[1], points[0]});
  // The same two tables are rebuilt in each range; only codes 100..4000, between the outer points,
  // are compared here.
  for (bool mode24 : {false, true}) {
    ASSERT_TRUE(rising.BuildImage(mode24));
    ASSERT_TRUE(falling.BuildImage(mode24));
    for (int j = 100; j <= 4000; ++j) ASSERT_EQ(rising.Entries[j], falling.Entries[j]) << j;
  }
  // In 4..20 the ends do not depend on the order either.
  ASSERT_TRUE(rising.BuildImage(false));
  ASSERT_TRUE(falling.BuildImage(false));
  EXPECT_EQ(rising.Image, falling.Image);
}

TEST(QV2TableTest, LaterPairWinsWhereRangesOverlap) {
  // Consecutive points form pairs, built in order; where the second pair covers codes the first
  // already did, its values replace the first's.
  TTable t = WithPoints({{1000, 10000}, {3000, 30000}, {2000, 0}});
  ASSERT_TRUE(t.BuildImage(false));
  EXPECT_EQ(t.Entries[1500], 15000);  // only the first pair covers 1500
  EXPECT_EQ(t.Entries[2500], 15000);  // the second pair (2000..3000, 0..30000) overwrote 25000
}

TEST(QV2TableTest, BuilderRefusesBadPointListsAndKeepsTheLastTable) {
  TTable t = WithPoints({{100, 0}, {4000, 65535}});
  ASSERT_TRUE(t.BuildImage(false));
  const auto entries = t.Entries;
  const auto image = t.Image;

  struct TCase {
    const char* Name;
    std::vector<TTablePoint> Points;
    bool Mode24;
  };
  const TCase cases[] = {
      {"no point", {}, false},
      {"single point", {{1000, 100}}, false},
      {"equal neighbours", {{1000, 100}, {1000, 200}}, false},
      {"equal neighbours later", {{10, 1}, {1000, 100}, {1000, 200}}, true},
      {"0..24 lowest code 0", {{0, 10922}, {1000, 20000}, {2000, 30000}}, true},
      {"input code past 4095", {{1000, 100}, {4096, 200}}, false},
      {"input code far past 4095", {{1000, 100}, {64536, 200}}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Points are replaced directly, so the builder's own checks, not AppendPoint's, must refuse
    // each list.
    t.Points = c.Points;
    EXPECT_FALSE(t.BuildImage(c.Mode24));
    EXPECT_EQ(t.Entries, entries);
    EXPECT_EQ(t.Image, image);
  }
}

TEST(QV2TableTest, ZeroPointAtCodeZeroBuildsOnlyIn4To20) {
  for (bool mode24 : {false, true}) {
    TTable t;
    ASSERT_TRUE(t.AppendPoint(1000, mode24, 8.0));
    ASSERT_TRUE(t.AppendPoint(2000, mode24, 12.0));
    ASSERT_TRUE(t.PrependZeroPoint(mode24));
    ASSERT_EQ(t.Points[0].InputCode, 0);
    // 0..24 refuses a point at code 0, as the builder cases show, while 4..20 accepts it.
    EXPECT_EQ(t.BuildImage(mode24), !mode24);
  }
}

TEST(QV2TableTest, DownloadSequenceWithExtrapolatedFullLoad) {
  // The window's order: marked rows, the zero point, the full-load point, then the build.
  TTable t;
  // 8 mA in 4..20 is 4 / 16 x 65535 = 16383.75, rounded to 16384; 12 mA gives 32768.
  ASSERT_TRUE(t.AppendPoint(1400, false, 8.0));
  ASSERT_TRUE(t.AppendPoint(2200, false, 12.0));
  ASSERT_TRUE(t.PrependZeroPoint(false));
  ASSERT_TRUE(t.AppendExtrapolatedPoint());
  ASSERT_EQ(t.Points.size(), 4u);
  // Zero point at 1400 - 800 = 600; the full-load point at 2200 + 800 = 3000 with 32768 + 16384.
  EXPECT_EQ(t.Points[0].InputCode, 600);
  EXPECT_EQ(t.Points[3].InputCode, 3000);
  EXPECT_EQ(t.Points[3].OutputCode, 2 * 32768 - 16384);
  ASSERT_TRUE(t.BuildImage(false));
  EXPECT_EQ(t.Entries[600], 0);
  EXPECT_EQ(t.Entries[1400], 16384);
  EXPECT_EQ(t.Entries[3000], 49152);
  EXPECT_EQ(t.Entries[4094], 49152);
  EXPECT_EQ(t.Entries[4095], Checksum(t));
}

}  // namespace
}  // namespace qvcal::qv2
