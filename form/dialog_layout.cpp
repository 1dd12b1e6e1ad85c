#include "form/dialog_layout.h"

#include <algorithm>

namespace qvcal {

namespace {

bool SameRow(const TRect& A, const TRect& B) {
  return A.Top < B.Bottom && B.Top < A.Bottom;
}

}  // namespace

TDialogPlaces WidenToTexts(const std::vector<TRect>& Places, const std::vector<int>& Needed,
                           int Width, int Height) {
  const size_t n = Places.size();
  std::vector<int> grow(n, 0);
  for (size_t i = 0; i < n && i < Needed.size(); ++i) {
    grow[i] = std::max(0, Needed[i] - Places[i].Width());
  }
  // Each control moves by what widened before it in its row, and a column by its largest
  // move; both rules feed each other, so repeat until nothing changes (each pass can only
  // move a control further right, and the moves are bounded by the sum of the widenings).
  std::vector<int> shift(n, 0);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < n; ++i) {
      int s = shift[i];
      for (size_t j = 0; j < n; ++j) {
        if (j == i) continue;
        if (SameRow(Places[i], Places[j]) && Places[j].Right <= Places[i].Left) {
          s = std::max(s, shift[j] + grow[j]);
        }
        if (Places[j].Left == Places[i].Left) s = std::max(s, shift[j]);
      }
      if (s != shift[i]) {
        shift[i] = s;
        changed = true;
      }
    }
  }
  int right = 0;  // the design's right margin: the widest control's distance from the edge
  for (const TRect& r : Places) right = std::max(right, r.Right);
  const int margin = std::max(0, Width - right);
  TDialogPlaces out{{}, Width, Height};
  for (size_t i = 0; i < n; ++i) {
    TRect r = Places[i];
    r.Left += shift[i];
    r.Right += shift[i] + grow[i];
    out.Places.push_back(r);
    out.Width = std::max(out.Width, r.Right + margin);
  }
  // What reached the right margin in the design reaches it again.
  for (size_t i = 0; i < n; ++i) {
    if (Places[i].Right == right) {
      out.Places[i].Right = std::max(out.Places[i].Right, out.Width - margin);
    }
  }
  return out;
}

}  // namespace qvcal
