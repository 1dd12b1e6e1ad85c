// Guided calibration's capture: rows in order, skipped rows unticked, the record's rows.
#include "cal/guided_capture.h"

#include <gtest/gtest.h>

namespace qvcal::cal {
namespace {

TEST(GuidedCapture, rowsAreCapturedInOrderAndASkippedRowIsNotTicked) {
  // The file's own codes count for nothing.
  TCaptureSession c({TRow{0, 4, 111}, TRow{5, 12, 222}, TRow{10, 20, 333}});
  EXPECT_FALSE(c.AnyCaptured());
  EXPECT_EQ(c.Current(), 0);
  c.Capture(1000.4);
  c.Skip();
  EXPECT_EQ(c.CurrentRow().LoadTf, 10);
  c.Capture(3000.5);
  EXPECT_TRUE(c.Done());
  EXPECT_THROW(c.Skip(), std::logic_error);
  EXPECT_EQ(c.Rows()[0].InputCode, 1000);
  EXPECT_FALSE(c.Rows()[1].Ticked());
  EXPECT_EQ(c.Rows()[2].InputCode, 3001);
  const auto rec = c.RecordRows();
  ASSERT_EQ(rec.size(), 3u);
  EXPECT_TRUE(rec[0].Ticked);
  EXPECT_FALSE(rec[1].Ticked);
  EXPECT_EQ(rec[1].Code, 0);
  EXPECT_EQ(rec[2].Code, 3001);
  EXPECT_DOUBLE_EQ(rec[2].CurrentMa, 20);
}

TEST(GuidedCapture, everyRowSkippedCapturesNothingAndNoCodeOutsideTheRangeIsTaken) {
  TCaptureSession c({TRow{0, 4}, TRow{10, 20}});
  EXPECT_THROW(c.Capture(0.4), std::out_of_range);  // rounds to 0: a failed read
  EXPECT_THROW(c.Capture(65535.6), std::out_of_range);
  c.Skip();
  c.Skip();
  EXPECT_TRUE(c.Done());
  EXPECT_FALSE(c.AnyCaptured());
}

}  // namespace
}  // namespace qvcal::cal
