// The timeline drawing, checked call by call against a recording surface.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/kelvane_tezusdi_view.h"
#include "support/case_names.h"
#include "support/fake_view_host.h"
#include "support/recording_dc.h"

namespace {

// The title and the ruler labels share one grey, and the bars' captions and tick labels one dark
// red; within a colour these flags are what tell the two kinds of text apart.
constexpr unsigned kLeftFlags = 2340;
constexpr unsigned kCentredFlags = 2341;
constexpr COLORREF kGrey = RGB(170, 170, 170);
constexpr COLORREF kDarkRed = RGB(136, 34, 34);
constexpr COLORREF kBlue = RGB(136, 136, 255);
constexpr COLORREF kRed = RGB(255, 136, 136);
constexpr COLORREF kSelectionBlue = RGB(136, 170, 255);
constexpr COLORREF kOrange = RGB(255, 170, 136);
constexpr COLORREF kFrameLight = RGB(187, 187, 187);
constexpr COLORREF kFrameLighter = RGB(221, 221, 221);
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A view on a window of the given client size, painted on a recording surface.
struct PaintedView {
  PaintedView(int w, int h) : host(w, h) { view.SetHost(&host); }
  // Clears the surface first, so the recorded calls belong to the latest paint alone and the
  // counts hold if a test paints twice.
  void Paint() {
    dc.Clear();
    view.OnDraw(&dc);
  }
  // Returns the lines in drawing order, which lets callers match them by index with labels or
  // expected positions. A line drawn with no pen selected is left out whatever its stored style
  // and colour.
  std::vector<DcCall> LinesInPen(int style, COLORREF colour) const {
    std::vector<DcCall> lines;
    for (const DcCall& call : dc.Calls(DcOp::LineTo))
      if (call.pen.selected && call.pen.style == style && call.pen.colour == colour) lines.push_back(call);
    return lines;
  }
  // Both colour and flags must match; colour alone would mix the title with the ruler labels.
  std::vector<DcCall> TextsIn(COLORREF colour, unsigned flags) const {
    std::vector<DcCall> texts;
    for (const DcCall& call : dc.Calls(DcOp::DrawText))
      if (call.colour == colour && call.flags == flags) texts.push_back(call);
    return texts;
  }
  // Fills of zero width are returned as well, so an empty selection still counts as one fill.
  std::vector<DcCall> FillsIn(COLORREF colour) const {
    std::vector<DcCall> fills;
    for (const DcCall& call : dc.Calls(DcOp::FillSolidRect))
      if (call.colour == colour) fills.push_back(call);
    return fills;
  }
  // The view is given this host's address. Members are destroyed in reverse order, so declaring
  // the host first keeps it alive until the view is gone.
  kt_test::FakeViewHost host;
  CKelvane_tezusdiView view;
  CRecordingDC dc;
};

std::string SizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// --- order of drawing ---------------------------------------------------------------------

TEST(TimelineDrawing, DrawsEverythingInOrderWithPensOnlyForTheirLines) {
  PaintedView painted(300, 150);
  painted.Paint();

  // Background and font set-up, the title, the selection frame, then the dotted ruler line between
  // its two pen changes. The last SelectPen picks the solid pen for the ticks that follow.
  std::vector<DcOp> expected = {DcOp::FillSolidRect, DcOp::SelectFont, DcOp::SetBkMode, DcOp::SetTextColor,
                                DcOp::DrawText,      DcOp::Draw3dRect, DcOp::SelectPen, DcOp::MoveTo,
                                DcOp::LineTo,        DcOp::SelectPen,  DcOp::SelectPen};
  // Each tick is a line followed at once by its label, so the solid pen stays selected while the
  // labels are drawn.
  for (int tick = 0; tick < 9; ++tick) expected.insert(expected.end(), {DcOp::MoveTo, DcOp::LineTo, DcOp::DrawText});
  // The ruler's pen is put back first, then the selection is filled; that fill is the last call of
  // the upper part.
  expected.insert(expected.end(), {DcOp::SelectPen, DcOp::FillSolidRect});
  // Fine-adjustment bars.
  expected.insert(expected.end(), {DcOp::FillSolidRect, DcOp::FillSolidRect, DcOp::SetTextColor, DcOp::DrawText,
                                   DcOp::DrawText, DcOp::Draw3dRect, DcOp::Draw3dRect, DcOp::SelectPen, DcOp::MoveTo,
                                   DcOp::LineTo, DcOp::MoveTo, DcOp::LineTo, DcOp::SelectPen, DcOp::SelectPen});
  // Eleven ticks for the left bar and eleven for the right, all under one pen. The whole list
  // comes to 11 + 27 + 2 + 14 + 66 + 2 = 122 calls.
  for (int tick = 0; tick < 22; ++tick) expected.insert(expected.end(), {DcOp::MoveTo, DcOp::LineTo, DcOp::DrawText});
  expected.insert(expected.end(), {DcOp::SelectPen, DcOp::SelectFont});

  const std::vector<DcCall>& calls = painted.dc.Calls();
  // The loop below indexes both lists by the same i, so a different length must end the test
  // first.
  ASSERT_EQ(calls.size(), expected.size()) << painted.dc.Dump();
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].op, expected[i]) << "call " << i << ": " << Describe(calls[i]);

  EXPECT_EQ(calls[0].rect, CRect(0, 0, 300, 150)) << Describe(calls[0]);
  EXPECT_EQ(calls[0].colour, RGB(255, 255, 255)) << Describe(calls[0]);
  EXPECT_EQ(calls[1].font, (DcFontState{true, 80, "ＭＳ ゴシック"})) << Describe(calls[1]);
  EXPECT_EQ(calls[2].mode, TRANSPARENT);
  EXPECT_EQ(calls[3].colour, kGrey);
  // Each pen: selected for its lines only, width 1, the previous (none) put back at once.
  const std::vector<DcCall> pens = painted.dc.Calls(DcOp::SelectPen);
  // An empty state stands for no pen selected. Four pens, each followed by its removal, make the
  // eight SelectPen calls of the sequence above.
  const std::vector<DcPenState> expectedPens = {
      {true, PS_DOT, 1, kBlue}, {}, {true, PS_SOLID, 1, kBlue}, {}, {true, PS_DOT, 1, kRed}, {}, {true, PS_SOLID, 1, kRed}, {}};
  ASSERT_EQ(pens.size(), expectedPens.size());
  for (size_t i = 0; i < pens.size(); ++i) EXPECT_EQ(pens[i].pen, expectedPens[i]) << "pen " << i << ": " << Describe(pens[i]);
  // The font comes off the surface again at the end.
  EXPECT_FALSE(calls.back().font.selected) << Describe(calls.back());
  // Every text in the view's font, over a transparent background.
  for (const DcCall& text : painted.dc.Calls(DcOp::DrawText)) {
    EXPECT_EQ(text.font, (DcFontState{true, 80, "ＭＳ ゴシック"})) << Describe(text);
    EXPECT_EQ(text.mode, TRANSPARENT) << Describe(text);
  }
}

// --- selection fill -------------------------------------------------------------------------

struct SelectionCase {
  int w;
  double start, end;
  // Left and right are the two positions times the width, truncated: 0.1234 and 0.5678 of 1000
  // give 123 and 567. Top 6 and bottom 13 keep the fill inside the frame, which runs from 5 to 14.
  CRect fill;
  // What the session returns after the paint, for start and end in the unreversed order.
  double storedStart, storedEnd;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the
// struct's raw bytes instead of the inputs.
std::ostream& operator<<(std::ostream& os, const SelectionCase& c) {
  return os << "w " << c.w << " start " << c.start << " end " << c.end;
}

class SelectionFill : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(SelectionFill, FillsBetweenTheSameTwoXInEitherOrderAndStoresNegativesAsZero) {
  const SelectionCase& c = GetParam();
  // Each case runs twice, the second time with start and end exchanged, and has to give the same
  // rectangle.
  for (bool reversed : {false, true}) {
    PaintedView painted(c.w, 150);
    painted.view.Session().SetSelectionStart(reversed ? c.end : c.start);
    painted.view.Session().SetSelectionEnd(reversed ? c.start : c.end);
    painted.Paint();
    const std::string context = ::testing::PrintToString(c) + (reversed ? " reversed\n" : "\n") + painted.dc.Dump();

    const std::vector<DcCall> fills = painted.FillsIn(kSelectionBlue);
    ASSERT_EQ(fills.size(), 1u) << context;
    EXPECT_EQ(fills[0].rect, c.fill) << context;
    // The drawing puts the two ends in order but the session does not: after a reversed 0.25 to
    // 0.75, the start still reads 0.75 and the end 0.25.
    EXPECT_EQ(painted.view.Session().SelectionStart(), reversed ? c.storedEnd : c.storedStart) << context;
    EXPECT_EQ(painted.view.Session().SelectionEnd(), reversed ? c.storedStart : c.storedEnd) << context;
    // Drawn over the frame, after the ruler.
    const std::vector<DcCall>& calls = painted.dc.Calls();
    // Each index keeps the last match, so lastTickIndex ends on the ninth ruler label. The tops
    // pick out the right calls: 5 is the selection frame, where the bars' frames have 43, and 29
    // is a ruler label, where theirs have 69.
    size_t fillIndex = 0, frameIndex = 0, lastTickIndex = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].op == DcOp::FillSolidRect && calls[i].colour == kSelectionBlue) fillIndex = i;
      if (calls[i].op == DcOp::Draw3dRect && calls[i].rect.top == 5) frameIndex = i;
      if (calls[i].op == DcOp::DrawText && calls[i].rect.top == 29) lastTickIndex = i;
    }
    EXPECT_GT(fillIndex, frameIndex) << context;
    EXPECT_GT(fillIndex, lastTickIndex) << context;
  }
}

// The cases cover truncation, an empty range and values outside 0 to 1. Negatives and NaN count as
// 0, while a position above 1 is neither stored as 1 nor cut at the window edge: 1.5 of 300 gives
// 450. A product too large for a pixel position stops at 2^30 in the rectangle, though the session
// keeps the full value.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionFill,
    ::testing::Values(SelectionCase{300, 0.25, 0.75, {75, 6, 225, 13}, 0.25, 0.75},
                      SelectionCase{301, 0.25, 0.75, {75, 6, 225, 13}, 0.25, 0.75},  // 75.25, 225.75
                      SelectionCase{1000, 0.1234, 0.5678, {123, 6, 567, 13}, 0.1234, 0.5678},
                      SelectionCase{300, 0.5, 0.5, {150, 6, 150, 13}, 0.5, 0.5},     // empty selection
                      SelectionCase{300, 0.0, 1.0, {0, 6, 300, 13}, 0.0, 1.0},
                      SelectionCase{640, -0.2, 0.5, {0, 6, 320, 13}, 0.0, 0.5},      // negative stored as 0
                      SelectionCase{300, kNaN, 0.5, {0, 6, 150, 13}, 0.0, 0.5},      // not a number: 0
                      SelectionCase{300, -kInf, -1.0, {0, 6, 0, 13}, 0.0, 0.0},
                      SelectionCase{300, 0.5, 1.5, {150, 6, 450, 13}, 0.5, 1.5},     // above 1 kept
                      SelectionCase{300, 0.0, 1e300, {0, 6, 1 << 30, 13}, 0.0, 1e300},  // as if at 2^30
                      SelectionCase{300, 0.0, kInf, {0, 6, 1 << 30, 13}, 0.0, kInf}),
    kt_test::CaseName());

// --- ruler ------------------------------------------------------------------------------------

struct RulerCase {
  int w, h;
  uint32_t duration;
  // Nine positions at 1, 12.5, 25, 37.5, 50, 62.5, 75, 87.5 and 99 percent of the width,
  // truncated: for 301 pixels, 62.5 percent is 188.125, so 188.
  std::vector<int> x;
  // The same percentages of the duration, cut to whole seconds: 12.5 percent of 205 is 25.625,
  // shown as 00:25.
  std::vector<std::string> labels;
};

// Leaves out the expected positions and labels; the failing assertion prints those itself.
std::ostream& operator<<(std::ostream& os, const RulerCase& c) {
  return os << SizeText(c.w, c.h) << " duration " << c.duration;
}

class Ruler : public ::testing::TestWithParam<RulerCase> {};

TEST_P(Ruler, NineTicksAtOneToNinetyNinePercentWithLabelsCentredRightOfThem) {
  const RulerCase& c = GetParam();
  PaintedView painted(c.w, c.h);
  // Set straight on the session's work data, so no file has to be loaded to give the ruler a
  // length.
  painted.view.Session().Work().m_duration = c.duration;
  painted.Paint();
  const std::string context = ::testing::PrintToString(c) + "\n" + painted.dc.Dump();

  const std::vector<DcCall> ticks = painted.LinesInPen(PS_SOLID, kBlue);
  const std::vector<DcCall> labels = painted.TextsIn(kGrey, kCentredFlags);
  ASSERT_EQ(ticks.size(), 9u) << context;
  ASSERT_EQ(labels.size(), 9u) << context;
  // Ticks and labels are both recorded from left to right, so entry i of each list belongs to the
  // same percentage.
  for (size_t i = 0; i < 9; ++i) {
    const int x = c.x[i];
    EXPECT_EQ(ticks[i].from, (CPoint{x, 15})) << "tick " << i << " " << context;
    EXPECT_EQ(ticks[i].to, (CPoint{x, 28})) << "tick " << i << " " << context;
    EXPECT_EQ(ticks[i].pen.width, 1) << "tick " << i;
    // The box is 70 pixels wide and reaches 10 further to the right than to the left, so a centred
    // label sits 5 pixels right of its tick: at x 150 the box runs from 120 to 190, with its
    // middle at 155.
    EXPECT_EQ(labels[i].rect, CRect(x - 30, 29, x + 40, 35)) << "label " << i << " " << context;
    EXPECT_EQ(labels[i].DrawnText(), c.labels[i]) << "label " << i << " " << context;
    // A count of -1 tells DrawText to take the text up to its terminating null.
    EXPECT_EQ(labels[i].count, -1) << "label " << i;
  }
}

TEST_P(Ruler, FrameAndDottedLineSpanTheWidth) {
  const RulerCase& c = GetParam();
  PaintedView painted(c.w, c.h);
  painted.Paint();
  const std::string context = ::testing::PrintToString(c) + "\n" + painted.dc.Dump();

  const std::vector<DcCall> frames = painted.dc.Calls(DcOp::Draw3dRect);
  // Not an exact count, because the sizes here lie on both sides of the bars' height limit: 59
  // pixels gives one frame, 60 and more give three. The selection frame is the first in each case.
  ASSERT_FALSE(frames.empty()) << context;
  EXPECT_EQ(frames[0].rect, CRect(0, 5, c.w, 14)) << context;
  EXPECT_EQ(frames[0].colour, kFrameLight) << context;
  EXPECT_EQ(frames[0].colour2, kFrameLighter) << context;
  const std::vector<DcCall> line = painted.LinesInPen(PS_DOT, kBlue);
  ASSERT_EQ(line.size(), 1u) << context;
  EXPECT_EQ(line[0].from, (CPoint{0, 18})) << context;
  // The line goes to the full client width, beyond the last tick, which stands at 99 percent.
  EXPECT_EQ(line[0].to, (CPoint{c.w, 18})) << context;
}

// The durations exercise the label format: hours appear once there are any, and days as a plain
// number in front. For 90061 seconds, 99 percent is 89160, which is one day and 2760 seconds, so
// "1 00:46:00". A duration of 0 gives nine equal labels.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Ruler,
    ::testing::Values(
        RulerCase{300, 150, 3600, {3, 37, 75, 112, 150, 187, 225, 262, 297},
                  {"00:36", "07:30", "15:00", "22:30", "30:00", "37:30", "45:00", "52:30", "59:24"}},
        RulerCase{301, 59, 205, {3, 37, 75, 112, 150, 188, 225, 263, 297},
                  {"00:02", "00:25", "00:51", "01:16", "01:42", "02:08", "02:33", "02:59", "03:22"}},
        RulerCase{1000, 60, 90061, {10, 125, 250, 375, 500, 625, 750, 875, 990},
                  {"15:00", "03:07:37", "06:15:15", "09:22:52", "12:30:30", "15:38:08", "18:45:45", "21:53:23",
                   "1 00:46:00"}},
        RulerCase{640, 480, 0, {6, 80, 160, 240, 320, 400, 480, 560, 633},
                  {"00:00", "00:00", "00:00", "00:00", "00:00", "00:00", "00:00", "00:00", "00:00"}}),
    kt_test::CaseName());

// --- fine-adjustment bars ---------------------------------------------------------------------

struct BarsCase {
  int w, h;
  // Eleven ticks per bar. With half = w / 2 and span = half - 20, both in whole pixels, tick k
  // stands at 10 + span * k / 10 on the left and half pixels further on the right.
  std::vector<int> leftX, rightX;
  // The left frame runs from 10 to half - 10, the right one from half + 10 to w - 10. Each caption
  // starts in the middle of its half and ends at its frame's right edge: for width 385, half is
  // 192 and the captions start at 96 and 288.
  CRect leftCaption, rightCaption, leftFrame, rightFrame;
};

std::ostream& operator<<(std::ostream& os, const BarsCase& c) { return os << SizeText(c.w, c.h); }

class AdjustBars : public ::testing::TestWithParam<BarsCase> {};

TEST_P(AdjustBars, ElevenTicksAndLabelsPerBar) {
  const BarsCase& c = GetParam();
  PaintedView painted(c.w, c.h);
  painted.Paint();
  const std::string context = ::testing::PrintToString(c) + "\n" + painted.dc.Dump();

  // The two scales mirror each other: the left bar counts down towards the middle of the window
  // and the right one counts up away from it.
  const std::vector<std::string> leftLabels = {"50", "40", "30", "20", "10", "0", "-10", "-20", "-30", "-40", "-50"};
  const std::vector<std::string> rightLabels = {"-50", "-40", "-30", "-20", "-10", "0", "10", "20", "30", "40", "50"};
  const std::vector<DcCall> ticks = painted.LinesInPen(PS_SOLID, kRed);
  const std::vector<DcCall> labels = painted.TextsIn(kDarkRed, kCentredFlags);
  ASSERT_EQ(ticks.size(), 22u) << context;
  ASSERT_EQ(labels.size(), 22u) << context;
  // Both lists hold the left bar's eleven entries first, so from 11 on the index is shifted back
  // for the right bar.
  for (size_t i = 0; i < 22; ++i) {
    const bool left = i < 11;
    const int x = left ? c.leftX[i] : c.rightX[i - 11];
    const std::string which = (left ? "left " : "right ") + std::to_string(i % 11) + " ";
    EXPECT_EQ(ticks[i].from, (CPoint{x, 55})) << which << context;
    EXPECT_EQ(ticks[i].to, (CPoint{x, 68})) << which << context;
    // The same 70-pixel box as under the ruler, 40 pixels lower, to go with ticks that are also 40
    // lower.
    EXPECT_EQ(labels[i].rect, CRect(x - 30, 69, x + 40, 75)) << which << context;
    EXPECT_EQ(labels[i].DrawnText(), left ? leftLabels[i] : rightLabels[i - 11]) << which << context;
  }
}

TEST_P(AdjustBars, CaptionsFramesAndDottedBaseLines) {
  const BarsCase& c = GetParam();
  PaintedView painted(c.w, c.h);
  painted.Paint();
  const std::string context = ::testing::PrintToString(c) + "\n" + painted.dc.Dump();

  const std::vector<DcCall> captions = painted.TextsIn(kDarkRed, kLeftFlags);
  ASSERT_EQ(captions.size(), 2u) << context;
  EXPECT_EQ(captions[0].DrawnText(), "L") << context;
  // The captions pass their length of 1, unlike the ruler labels and the title, which pass -1.
  EXPECT_EQ(captions[0].count, 1) << context;
  EXPECT_EQ(captions[0].rect, c.leftCaption) << context;
  EXPECT_EQ(captions[1].DrawnText(), "R") << context;
  EXPECT_EQ(captions[1].count, 1) << context;
  EXPECT_EQ(captions[1].rect, c.rightCaption) << context;

  const std::vector<DcCall> frames = painted.dc.Calls(DcOp::Draw3dRect);
  // Frame 0 is the selection frame, already covered by the ruler tests, so the bars' frames are 1
  // and 2.
  ASSERT_EQ(frames.size(), 3u) << context;
  EXPECT_EQ(frames[1].rect, c.leftFrame) << context;
  EXPECT_EQ(frames[2].rect, c.rightFrame) << context;
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(frames[i].colour, kFrameLight) << context;
    EXPECT_EQ(frames[i].colour2, kFrameLighter) << context;
  }

  const std::vector<DcCall> baseLines = painted.LinesInPen(PS_DOT, kRed);
  ASSERT_EQ(baseLines.size(), 2u) << context;
  EXPECT_EQ(baseLines[0].from, (CPoint{c.leftFrame.left, 58})) << context;
  EXPECT_EQ(baseLines[0].to, (CPoint{c.leftFrame.right, 58})) << context;
  EXPECT_EQ(baseLines[1].from, (CPoint{c.rightFrame.left, 58})) << context;
  // The base line follows the frame, not the last tick: at width 301 it ends at 291 although the
  // ticks stop at 290.
  EXPECT_EQ(baseLines[1].to, (CPoint{c.rightFrame.right, 58})) << context;
}

// Every height here is at least 60, since a lower window has no bars to check.
INSTANTIATE_TEST_SUITE_P(
    Sizes, AdjustBars,
    ::testing::Values(
        // half 150, span 130: ticks every 13 pixels.
        BarsCase{300, 150, {10, 23, 36, 49, 62, 75, 88, 101, 114, 127, 140},
                 {160, 173, 186, 199, 212, 225, 238, 251, 264, 277, 290},
                 {75, 43, 140, 51}, {225, 43, 290, 51}, {10, 43, 140, 59}, {160, 43, 290, 59}},
        // Odd width: the right bar ends at 291, its ticks still stop at 290.
        BarsCase{301, 60, {10, 23, 36, 49, 62, 75, 88, 101, 114, 127, 140},
                 {160, 173, 186, 199, 212, 225, 238, 251, 264, 277, 290},
                 {75, 43, 140, 51}, {225, 43, 291, 51}, {10, 43, 140, 59}, {160, 43, 291, 59}},
        // span 170: tick 7 at 119 (170 × 7 / 10), not 118.
        BarsCase{380, 200, {10, 27, 44, 61, 78, 95, 112, 129, 146, 163, 180},
                 {200, 217, 234, 251, 268, 285, 302, 319, 336, 353, 370},
                 {95, 43, 180, 51}, {285, 43, 370, 51}, {10, 43, 180, 59}, {200, 43, 370, 59}},
        // half 192, span 172: ticks at 17.2 k truncated.
        BarsCase{385, 61, {10, 27, 44, 61, 78, 96, 113, 130, 147, 164, 182},
                 {202, 219, 236, 253, 270, 288, 305, 322, 339, 356, 374},
                 {96, 43, 182, 51}, {288, 43, 375, 51}, {10, 43, 182, 59}, {202, 43, 375, 59}}),
    kt_test::CaseName());

struct BarFillCase {
  int w;
  double adjustLeft, adjustRight;
  // The left fill runs from 10 plus the position's share of the left frame's width to that frame's
  // right edge. The right fill starts at the inner end and takes its share of the right frame's
  // own width, which is one pixel more than the left's when the window width is odd.
  CRect leftFill, rightFill;
};

std::ostream& operator<<(std::ostream& os, const BarFillCase& c) {
  return os << "w " << c.w << " left " << c.adjustLeft << " right " << c.adjustRight;
}

class AdjustBarFill : public ::testing::TestWithParam<BarFillCase> {};

TEST_P(AdjustBarFill, LeftFilledFromPositionInwardRightFromInnerEndToPosition) {
  const BarFillCase& c = GetParam();
  PaintedView painted(c.w, 150);
  painted.view.Session().SetAdjustLeft(c.adjustLeft);
  painted.view.Session().SetAdjustRight(c.adjustRight);
  painted.Paint();
  const std::string context = ::testing::PrintToString(c) + "\n" + painted.dc.Dump();

  const std::vector<DcCall> fills = painted.FillsIn(kOrange);
  // Two fills are expected even when both are empty, as for left 1.0 and right 0.0, where each
  // rectangle has equal left and right edges.
  ASSERT_EQ(fills.size(), 2u) << context;
  EXPECT_EQ(fills[0].rect, c.leftFill) << context;
  EXPECT_EQ(fills[1].rect, c.rightFill) << context;
}

// At width 385 the right frame is 173 wide, so 0.5 gives 86 and the fill ends at 202 + 86 = 288;
// the left frame is 172 wide, so 0.25 gives 43 and the fill starts at 53. An infinite position
// extends the fill by 2^30 from the inner end.
INSTANTIATE_TEST_SUITE_P(
    Positions, AdjustBarFill,
    ::testing::Values(BarFillCase{300, 0.0, 1.0, {10, 43, 140, 53}, {160, 43, 290, 53}},
                      BarFillCase{300, 0.5, 0.5, {75, 43, 140, 53}, {160, 43, 225, 53}},
                      BarFillCase{300, 1.0, 0.0, {140, 43, 140, 53}, {160, 43, 160, 53}},
                      BarFillCase{301, 0.5, 1.0, {75, 43, 140, 53}, {160, 43, 291, 53}},   // right bar 131 wide
                      BarFillCase{385, 1.0, 0.5, {182, 43, 182, 53}, {202, 43, 288, 53}},  // 173 × 0.5 = 86.5
                      BarFillCase{385, 0.25, 0.75, {53, 43, 182, 53}, {202, 43, 331, 53}},
                      BarFillCase{300, 0.5, kInf, {75, 43, 140, 53}, {160, 43, 160 + (1 << 30), 53}}),
    kt_test::CaseName());

// --- title line and the height limit ------------------------------------------------------------

struct TitleCase {
  int w, h;
  std::string displayName;
  uint32_t duration;
  std::string statusText;
  // Name, duration, status text and a fixed ending, joined by " | ". An empty part keeps its
  // separators, hence the two spaces in a row when there is no status text.
  std::string title;
};

std::ostream& operator<<(std::ostream& os, const TitleCase& c) {
  return os << SizeText(c.w, c.h) << " name \"" << c.displayName << "\"";
}

class TitleLine : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleLine, NameDurationHintAndEditionAlongTheBottom) {
  const TitleCase& c = GetParam();
  PaintedView painted(c.w, c.h);
  painted.view.Session().Work().m_displayName = c.displayName;
  painted.view.Session().Work().m_duration = c.duration;
  painted.view.Session().SetStatusText(c.statusText);
  painted.Paint();
  const std::string context = ::testing::PrintToString(c) + "\n" + painted.dc.Dump();

  const std::vector<DcCall> titles = painted.TextsIn(kGrey, kLeftFlags);
  ASSERT_EQ(titles.size(), 1u) << context;
  EXPECT_EQ(titles[0].DrawnText(), c.title) << context;
  EXPECT_EQ(titles[0].count, -1) << context;
  // The title takes the bottom 16 pixels over the full width: from 134 to 150 in a window 150
  // high.
  EXPECT_EQ(titles[0].rect, CRect(0, c.h - 16, c.w, c.h)) << context;
}

// Ampersands in a file name have to reach the surface as they are, neither doubled nor dropped.
// The durations use the ruler's format: 205 seconds is 03:25 and 90061 is 1 01:01:01.
INSTANTIATE_TEST_SUITE_P(
    Texts, TitleLine,
    ::testing::Values(TitleCase{300, 150, "", 0, "", " | 00:00 |  | kelvane tezu vc edition!"},
                      TitleCase{301, 59, "a&b.mp3", 205, "time:00:01-00:02",
                                "a&b.mp3 | 03:25 | time:00:01-00:02 | kelvane tezu vc edition!"},
                      TitleCase{640, 60, "&&.mp3", 90061, "", "&&.mp3 | 1 01:01:01 |  | kelvane tezu vc edition!"}),
    kt_test::CaseName());

struct HeightCase {
  int h;
  bool barsDrawn;
};

std::ostream& operator<<(std::ostream& os, const HeightCase& c) { return os << "h " << c.h; }

class HeightLimit : public ::testing::TestWithParam<HeightCase> {};

// The parts of the bars appear or vanish together, so each kind of call is counted on its own.
// Nothing is indexed, so one wrong count need not hide the others.
TEST_P(HeightLimit, AdjustmentBarsOnlyFromSixtyPixelsOn) {
  const HeightCase& c = GetParam();
  PaintedView painted(300, c.h);
  painted.Paint();
  const std::string context = "h " + std::to_string(c.h) + "\n" + painted.dc.Dump();

  EXPECT_EQ(painted.FillsIn(kOrange).size(), c.barsDrawn ? 2u : 0u) << context;
  EXPECT_EQ(painted.TextsIn(kDarkRed, kLeftFlags).size(), c.barsDrawn ? 2u : 0u) << context;
  EXPECT_EQ(painted.TextsIn(kDarkRed, kCentredFlags).size(), c.barsDrawn ? 22u : 0u) << context;
  EXPECT_EQ(painted.LinesInPen(PS_SOLID, kRed).size(), c.barsDrawn ? 22u : 0u) << context;
  EXPECT_EQ(painted.LinesInPen(PS_DOT, kRed).size(), c.barsDrawn ? 2u : 0u) << context;
  // Three frames are the selection's and the two bars'; below the limit the selection's is left.
  EXPECT_EQ(painted.dc.Calls(DcOp::Draw3dRect).size(), c.barsDrawn ? 3u : 1u) << context;
  // Title, selection bar and ruler as usual.
  EXPECT_EQ(painted.TextsIn(kGrey, kLeftFlags).size(), 1u) << context;
  // Expected at height 20 as well, although the labels start at y 29: the ruler is drawn without
  // regard to the window's bottom edge.
  EXPECT_EQ(painted.TextsIn(kGrey, kCentredFlags).size(), 9u) << context;
  EXPECT_EQ(painted.FillsIn(kSelectionBlue).size(), 1u) << context;
}

// 59 and 60 are the two sides of the limit; 20 and 150 lie well away from it.
INSTANTIATE_TEST_SUITE_P(Heights, HeightLimit,
                         ::testing::Values(HeightCase{20, false}, HeightCase{59, false}, HeightCase{60, true},
                                           HeightCase{150, true}),
                         kt_test::CaseName());

// --- before anything is done ------------------------------------------------------------------

TEST(FreshView, ShowsAnEmptySelectionAtTheStartBothBarsCentredAndNoFile) {
  // No session setter is called, so this test pins the starting values that the other tests rely
  // on when they leave a position or the duration unset.
  PaintedView painted(300, 150);
  painted.Paint();
  const std::string context = painted.dc.Dump();
  const std::vector<DcCall> selection = painted.FillsIn(kSelectionBlue);
  ASSERT_EQ(selection.size(), 1u) << context;
  // Start and end are both 0, which still draws a fill, of zero width at the left edge.
  EXPECT_EQ(selection[0].rect, CRect(0, 6, 0, 13)) << context;
  const std::vector<DcCall> bars = painted.FillsIn(kOrange);
  ASSERT_EQ(bars.size(), 2u) << context;
  // Both adjustments start at 0.5: 10 + 65 = 75 on the left and 160 + 65 = 225 on the right.
  EXPECT_EQ(bars[0].rect, CRect(75, 43, 140, 53)) << context;
  EXPECT_EQ(bars[1].rect, CRect(160, 43, 225, 53)) << context;
  const std::vector<DcCall> titles = painted.TextsIn(kGrey, kLeftFlags);
  ASSERT_EQ(titles.size(), 1u) << context;
  EXPECT_EQ(titles[0].DrawnText(), " | 00:00 |  | kelvane tezu vc edition!") << context;
}

}  // namespace
