#include "form/dialog_layout.h"

#include <gtest/gtest.h>

namespace qvcal {
namespace {

// A dialog like the verification's: a label column, a field column with two radio buttons in
// the first row, a full-width list, and a row of buttons; 10 pixels of margin.
const std::vector<TRect> kDesign{
    {10, 10, 210, 28},     // 0 label, first row
    {220, 10, 370, 30},    // 1 radio
    {380, 10, 550, 30},    // 2 radio, to the right margin
    {10, 40, 210, 58},     // 3 label, second row
    {220, 37, 280, 59},    // 4 short field
    {10, 70, 550, 200},    // 5 full-width list
    {10, 210, 130, 236},   // 6 button
    {140, 210, 290, 236},  // 7 button
};

TEST(DialogLayout, WidensToTextsAndMovesWhatFollows) {
  struct TCase {
    const char* Name;
    std::vector<int> Needed;
    std::vector<TRect> Want;
    int Width;
  };
  const TCase cases[] = {
      {"every text fits: the design as it is", {150, 100, 120, 190, 0, 0, 80, 150}, kDesign, 560},
      {"a long label moves its whole column and what follows in its rows",
       {0, 0, 0, 230, 0, 0, 0, 0},
       {{10, 10, 210, 28},
        {250, 10, 400, 30},
        {410, 10, 580, 30},
        {10, 40, 240, 58},
        {250, 37, 310, 59},
        {10, 70, 580, 200},
        {10, 210, 130, 236},
        {140, 210, 290, 236}},
       590},
      {"a wide button moves only its own row; the stretched list follows the width",
       {0, 0, 0, 0, 0, 0, 0, 560},
       {{10, 10, 210, 28},
        {220, 10, 370, 30},
        {380, 10, 700, 30},
        {10, 40, 210, 58},
        {220, 37, 280, 59},
        {10, 70, 700, 200},
        {10, 210, 130, 236},
        {140, 210, 700, 236}},
       710},
      {"widenings in one row add up",
       {0, 200, 0, 0, 0, 0, 0, 0},
       {{10, 10, 210, 28},
        {220, 10, 420, 30},
        {430, 10, 600, 30},
        {10, 40, 210, 58},
        {220, 37, 280, 59},
        {10, 70, 600, 200},
        {10, 210, 130, 236},
        {140, 210, 290, 236}},
       610},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TDialogPlaces got = WidenToTexts(kDesign, c.Needed, 560, 246);
    EXPECT_EQ(got.Places, c.Want);
    EXPECT_EQ(got.Width, c.Width);
    EXPECT_EQ(got.Height, 246);
  }
}

TEST(DialogLayout, NoControlOverlapsAnotherAfterWidening) {
  // Every control needing twice its width: the rows stay apart, nothing passes the width.
  std::vector<int> needed;
  for (const TRect& r : kDesign) needed.push_back(2 * r.Width());
  const TDialogPlaces got = WidenToTexts(kDesign, needed, 560, 246);
  for (size_t i = 0; i < got.Places.size(); ++i) {
    EXPECT_GE(got.Places[i].Width(), needed[i]) << i;
    EXPECT_LE(got.Places[i].Right, got.Width - 10) << i;
    for (size_t j = i + 1; j < got.Places.size(); ++j) {
      const TRect& a = got.Places[i];
      const TRect& b = got.Places[j];
      const bool overlap =
          a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
      EXPECT_FALSE(overlap) << i << " and " << j;
    }
  }
}

}  // namespace
}  // namespace qvcal
