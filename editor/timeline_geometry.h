// Geometry shared by the timeline drawing and the pointer handling, so that a press hits exactly
// what is drawn.
// Nothing here raises.
#pragma once

#include <climits>
#include <cmath>

namespace timeline {

// Rows of the drawing. A rectangle's bottom is the row below it; a line's row is its own.
// The selection bar: its frame, and the fill of the selected part inside it.
constexpr int kSelectionFrameTop = 5;
constexpr int kSelectionFrameBottom = 14;
constexpr int kSelectionFillTop = 6;
constexpr int kSelectionFillBottom = 13;
// The ruler: its dotted line, and the top and bottom each tick is drawn between.
constexpr int kRulerLineRow = 18;
constexpr int kRulerTickTop = 13;
constexpr int kRulerTickBottom = 30;
// The fine-adjustment bars: frames, fills, captions, base lines and ticks.
constexpr int kAdjustBarTop = 43;
constexpr int kAdjustFillBottom = 53;
constexpr int kAdjustCaptionBottom = 51;
constexpr int kAdjustFrameBottom = 59;
constexpr int kAdjustBaseLineRow = 58;
constexpr int kAdjustTickTop = 53;
constexpr int kAdjustTickBottom = 70;
// The title line: the last rows of the view.
constexpr int kTitleLineRows = 16;

// Rows of the pointer bands, both ends included: the selection band from the selection fill to
// the ruler ticks' bottom, the adjustment band from the bars' top to their ticks' bottom.
constexpr int kSelectionBandTop = kSelectionFillTop;
constexpr int kSelectionBandBottom = kRulerTickBottom;
constexpr int kAdjustBandTop = kAdjustBarTop;
constexpr int kAdjustBandBottom = kAdjustTickBottom;

// Columns between the view's edges or its middle and the fine-adjustment bars.
constexpr int kAdjustBarMargin = 10;

// The two fine-adjustment bars of a view w pixels wide; each runs from its first to its last
// column, both included.
struct AdjustBars {
  explicit AdjustBars(int width)
      : half(width / 2),
        leftFirst(kAdjustBarMargin),
        leftLast(half - kAdjustBarMargin),
        rightFirst(half + kAdjustBarMargin),
        rightLast(width - kAdjustBarMargin) {}
  int half, leftFirst, leftLast, rightFirst, rightLast;
};

// Largest pixel position drawn: far enough beyond any screen, and small enough that the few
// pixels added to it for ticks and labels stay inside int.
constexpr int kPixelLimit = 1 << 30;

// trunc toward zero, held within ±limit; not-a-number gives 0. A plain conversion of a value
// outside int is undefined, and fractions far beyond 1 reach here from a captured pointer.
inline int TruncSaturating(double value, int limit) {
  if (std::isnan(value)) return 0;
  if (value >= limit) return limit;
  if (value <= -limit) return -limit;
  return static_cast<int>(value);
}

inline int TruncToPixel(double value) { return TruncSaturating(value, kPixelLimit); }
inline int TruncToSeconds(double value) { return TruncSaturating(value, INT_MAX); }

}  // namespace timeline
