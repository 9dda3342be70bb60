// Geometry shared by the timeline drawing and the pointer handling, so that a press hits exactly
// what is drawn.
#pragma once

#include <climits>
#include <cmath>

namespace timeline {

// Rows of the pointer bands, both ends included.
constexpr int kSelectionBandTop = 6;
constexpr int kSelectionBandBottom = 30;
constexpr int kAdjustBandTop = 43;
constexpr int kAdjustBandBottom = 70;

// The two fine-adjustment bars of a view w pixels wide; each runs from its first to its last
// column, both included.
struct AdjustBars {
  explicit AdjustBars(int width)
      : half(width / 2), leftFirst(10), leftLast(half - 10), rightFirst(half + 10), rightLast(width - 10) {}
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
