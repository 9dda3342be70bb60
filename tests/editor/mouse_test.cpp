// Pointer handling: bands, bar positions, the drag and its hint, and the window requests made.
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "editor/kelvane_tezusdi_view.h"
#include "support/case_names.h"
#include "support/fake_view_host.h"

// Points print as "x X y Y" in messages and test names.
static void PrintTo(const CPoint& p, std::ostream* os) { *os << "x " << p.x << " y " << p.y; }

namespace {

using Event = kt_test::FakeViewHost::Event;
using Events = std::vector<Event>;

// A view on a 300 × 150 window (half 150: left bar 10 … 140, right bar 160 … 290) with a
// 200-second file and recognisable state, so that any change shows.
struct PointerView {
  // The starting values are chosen to differ from what the handlers store. The bars stand at 0.3
  // and 0.7, so a reset to the neutral 0.5 shows, and "before" is no hint text, so a hint built by
  // mistake shows too. Tests that need another window width pass w; the height stays 150.
  explicit PointerView(int w = 300) : host(w, 150) {
    view.SetHost(&host);
    view.Session().Work().m_duration = 200;
    view.Session().SetSelectionStart(0.1);
    view.Session().SetSelectionEnd(0.9);
    view.Session().SetAdjustLeft(0.3);
    view.Session().SetAdjustRight(0.7);
    view.Session().SetStatusText("before");
  }
  void Press(int x, int y) { view.OnLButtonDown(CPoint{x, y}); }
  void Move(int x, int y) { view.OnMouseMove(CPoint{x, y}); }
  void Release(int x, int y) { view.OnLButtonUp(CPoint{x, y}); }
  // Serves as the failure message of the checks below. Positions go through std::to_string, which
  // prints six decimals, so a difference beyond those does not show here although the check itself
  // failed.
  std::string State() const {
    return "start " + std::to_string(view.Session().SelectionStart()) + " end " + std::to_string(view.Session().SelectionEnd()) + " left " +
           std::to_string(view.Session().AdjustLeft()) + " right " + std::to_string(view.Session().AdjustRight()) + " dragging " +
           std::to_string(view.IsDragging()) + " hint \"" + view.Session().StatusText() + "\" events " + host.EventsText();
  }
  // Declared before the view, so it is built first and destroyed last; the view is given its
  // address in the constructor and must not outlive it.
  kt_test::FakeViewHost host;
  CKelvane_tezusdiView view;
};

// --- press: which band ------------------------------------------------------------------------

enum class Band { None, Selection, Adjust };

// One press height and the band expected to answer it; x is the same for all cases.
struct BandCase {
  int y;
  Band band;
};

// Prints y alone, which is enough because it differs in each case, and gtest demands distinct test
// names within a suite.
std::ostream& operator<<(std::ostream& os, const BandCase& c) { return os << "y " << c.y; }

class PressBands : public ::testing::TestWithParam<BandCase> {};

// One press on a fresh view for each height. What was stored, whether a drag began and which
// window requests were made together tell the three outcomes apart.
TEST_P(PressBands, SelectionBandSixToThirtyAdjustBandFortyThreeToSeventy) {
  const BandCase& c = GetParam();
  PointerView pointer;
  // The same x gives 0.12 over the window and 0.2 over the left bar, so the stored value also
  // proves that the right one of the two scales was used.
  pointer.Press(36, c.y);  // x / w = 0.12; in the left bar at (36 − 10) / 130 = 0.2
  const std::string context = "y " + std::to_string(c.y) + ": " + pointer.State();

  switch (c.band) {
    case Band::Selection:
      // Computed positions are compared with EXPECT_DOUBLE_EQ, which allows for rounding. Values
      // the press must leave alone are compared exactly, since any change at all would be an
      // error.
      EXPECT_DOUBLE_EQ(pointer.view.Session().SelectionStart(), 0.12) << context;
      EXPECT_TRUE(pointer.view.IsDragging()) << context;
      EXPECT_EQ(pointer.view.Session().AdjustLeft(), 0.3) << context;
      // The list is compared in order: the capture is requested before the repaint.
      EXPECT_EQ(pointer.host.Events(), (Events{Event::SetCapture, Event::InvalidateErase})) << context;
      break;
    case Band::Adjust:
      EXPECT_DOUBLE_EQ(pointer.view.Session().AdjustLeft(), 0.2) << context;
      EXPECT_EQ(pointer.view.Session().SelectionStart(), 0.1) << context;
      EXPECT_FALSE(pointer.view.IsDragging()) << context;
      // A press on the bars sets a position once and starts no drag, so no capture may be
      // requested.
      EXPECT_EQ(pointer.host.Events(), (Events{Event::InvalidateErase})) << context;
      break;
    case Band::None:
      EXPECT_EQ(pointer.view.Session().SelectionStart(), 0.1) << context;
      EXPECT_EQ(pointer.view.Session().AdjustLeft(), 0.3) << context;
      EXPECT_FALSE(pointer.view.IsDragging()) << context;
      // Between and outside the bands even a repaint would be wrong.
      EXPECT_EQ(pointer.host.Events(), (Events{})) << context;
      break;
  }
  // Never touched by a press.
  EXPECT_EQ(pointer.view.Session().SelectionEnd(), 0.9) << context;
  EXPECT_EQ(pointer.view.Session().AdjustRight(), 0.7) << context;
  EXPECT_EQ(pointer.view.Session().StatusText(), "before") << context;
}

// The heights come in pairs around each limit: 5 and 6, 30 and 31, 42 and 43, 70 and 71. Both ends
// of a band belong to it. INT_MIN and INT_MAX would expose a band test whose arithmetic on y
// overflows.
INSTANTIATE_TEST_SUITE_P(Edges, PressBands,
                         ::testing::Values(BandCase{INT_MIN, Band::None}, BandCase{5, Band::None},
                                           BandCase{6, Band::Selection}, BandCase{30, Band::Selection},
                                           BandCase{31, Band::None}, BandCase{42, Band::None},
                                           BandCase{43, Band::Adjust}, BandCase{70, Band::Adjust},
                                           BandCase{71, Band::None}, BandCase{INT_MAX, Band::None}),
                         kt_test::CaseName());

// --- press: which bar, which position ------------------------------------------------------------

struct BarCase {
  int w, x;
  double left, right;  // expected; 0.3 and 0.7 are the positions before the press
};

std::ostream& operator<<(std::ostream& os, const BarCase& c) { return os << "w " << c.w << " x " << c.x; }

class PressBars : public ::testing::TestWithParam<BarCase> {};

// A press that misses both bars expects the starting 0.3 and 0.7, so the same two checks cover
// hits and misses. A hit on one bar must also leave the other where it was.
TEST_P(PressBars, BarEndsIncludedPositionFromZeroToOne) {
  const BarCase& c = GetParam();
  // The first and the last row of the adjust band, since the bar hit must not depend on y within
  // it.
  for (int y : {43, 70}) {
    // A new view for each row; otherwise a position stored by the first press could pass for the
    // result of the second.
    PointerView pointer(c.w);
    pointer.Press(c.x, y);
    const std::string context = ::testing::PrintToString(c) + " y " + std::to_string(y) + ": " + pointer.State();
    EXPECT_DOUBLE_EQ(pointer.view.Session().AdjustLeft(), c.left) << context;
    EXPECT_DOUBLE_EQ(pointer.view.Session().AdjustRight(), c.right) << context;
    // Repainted whether or not a bar was hit; no capture, no drag.
    EXPECT_EQ(pointer.host.Events(), (Events{Event::InvalidateErase})) << context;
    EXPECT_FALSE(pointer.view.IsDragging()) << context;
  }
}

// At width 300 each bar is 130 long, so x 23 gives (23 − 10) / 130 = 0.1 and x 225 gives (225 −
// 160) / 130 = 0.5. The gap from 141 to 159 belongs to neither bar. At width 301 half is still
// 150, so the extra column goes to the right bar: 131 long, with 1.0 at x 291. At width 385 the
// left bar is 172 long and the right one 173.
INSTANTIATE_TEST_SUITE_P(
    Edges, PressBars,
    ::testing::Values(BarCase{300, INT_MIN, 0.3, 0.7}, BarCase{300, 9, 0.3, 0.7}, BarCase{300, 10, 0.0, 0.7},
                      BarCase{300, 23, 0.1, 0.7}, BarCase{300, 75, 0.5, 0.7}, BarCase{300, 140, 1.0, 0.7},
                      BarCase{300, 141, 0.3, 0.7}, BarCase{300, 150, 0.3, 0.7}, BarCase{300, 159, 0.3, 0.7},
                      BarCase{300, 160, 0.3, 0.0}, BarCase{300, 225, 0.3, 0.5}, BarCase{300, 290, 0.3, 1.0},
                      BarCase{300, 291, 0.3, 0.7}, BarCase{300, INT_MAX, 0.3, 0.7},
                      // Odd width: the right bar is one column longer, 160 … 291.
                      BarCase{301, 291, 0.3, 1.0}, BarCase{301, 292, 0.3, 0.7},
                      // half 192: left bar 10 … 182, right bar 202 … 375.
                      BarCase{385, 182, 1.0, 0.7}, BarCase{385, 183, 0.3, 0.7}, BarCase{385, 201, 0.3, 0.7},
                      BarCase{385, 202, 0.3, 0.0}, BarCase{385, 375, 0.3, 1.0}, BarCase{385, 376, 0.3, 0.7}),
    kt_test::CaseName());

// --- drags ------------------------------------------------------------------------------------

TEST(PointerDrag, PressAndReleaseWithoutMovingLeavesAnEmptySelectionAndNeutralBars) {
  PointerView pointer;
  // 75 / 300 = 0.25, inside the selection band, so this starts a drag.
  pointer.Press(75, 20);
  pointer.Release(75, 20);
  const std::string context = pointer.State();
  EXPECT_DOUBLE_EQ(pointer.view.Session().SelectionStart(), 0.25) << context;
  // The release stores the end itself, without any move before it; that is why the old 0.9 is gone
  // and start and end meet.
  EXPECT_DOUBLE_EQ(pointer.view.Session().SelectionEnd(), 0.25) << context;
  // Ending a drag puts both bars back to the middle, as adjustments made for the old selection do
  // not carry over to the new one.
  EXPECT_EQ(pointer.view.Session().AdjustLeft(), 0.5) << context;
  EXPECT_EQ(pointer.view.Session().AdjustRight(), 0.5) << context;
  EXPECT_FALSE(pointer.view.IsDragging()) << context;
  EXPECT_EQ(pointer.view.Session().StatusText(), "before") << context;  // only moves build the hint
  // The first two requests come from the press, the last two from the release, which repaints
  // before it gives up the capture.
  EXPECT_EQ(pointer.host.Events(), (Events{Event::SetCapture, Event::InvalidateErase, Event::InvalidateErase,
                                           Event::ReleaseCapture}))
      << context;
}

struct DragCase {
  int x;  // of the move and of the release; the press is at x 150 (0.5, 100 s)
  double end;
  std::string hint;
};

std::ostream& operator<<(std::ostream& os, const DragCase& c) { return os << "x " << c.x; }

class DragPastEdges : public ::testing::TestWithParam<DragCase> {};

// Checked twice, after the move and after the release, because both store the end while only the
// move writes the hint.
TEST_P(DragPastEdges, EndFollowsThePointerUnlimitedAndTheHintShowsBothTimes) {
  const DragCase& c = GetParam();
  PointerView pointer;
  pointer.Press(150, 20);
  // Drops the requests of the press, so that the list below holds those of the move alone.
  pointer.host.ClearEvents();
  pointer.Move(c.x, 500);  // far below the bands: only x counts
  std::string context = ::testing::PrintToString(c) + " after move: " + pointer.State();
  EXPECT_DOUBLE_EQ(pointer.view.Session().SelectionEnd(), c.end) << context;
  EXPECT_EQ(pointer.view.Session().StatusText(), c.hint) << context;
  EXPECT_TRUE(pointer.view.IsDragging()) << context;
  EXPECT_EQ(pointer.host.Events(), (Events{Event::InvalidateErase})) << context;

  pointer.host.ClearEvents();
  // Above the window, and still only x counts. The same x as in the move means the end must not
  // shift.
  pointer.Release(c.x, -40);
  context = ::testing::PrintToString(c) + " after release: " + pointer.State();
  EXPECT_DOUBLE_EQ(pointer.view.Session().SelectionStart(), 0.5) << context;
  EXPECT_DOUBLE_EQ(pointer.view.Session().SelectionEnd(), c.end) << context;
  EXPECT_EQ(pointer.view.Session().StatusText(), c.hint) << context;
  EXPECT_EQ(pointer.view.Session().AdjustLeft(), 0.5) << context;
  EXPECT_EQ(pointer.view.Session().AdjustRight(), 0.5) << context;
  EXPECT_FALSE(pointer.view.IsDragging()) << context;
  EXPECT_EQ(pointer.host.Events(), (Events{Event::InvalidateErase, Event::ReleaseCapture})) << context;
}

// Positions are x / 300 with no limit at either side, and times are the position times 200 s: x
// 450 gives 1.5 and 300 s, shown as 05:00. For negative times each part carries its own sign, so
// −400 s is −6 minutes and −40 seconds. In "01:40--6:-40" the first dash separates the two times
// and the second is the sign.
INSTANTIATE_TEST_SUITE_P(
    Edges, DragPastEdges,
    ::testing::Values(DragCase{-30, -0.1, "time:01:40-00:-20"},  // 200 × −0.1 = −20 s
                      DragCase{0, 0.0, "time:01:40-00:00"},
                      DragCase{300, 1.0, "time:01:40-03:20"},
                      DragCase{450, 1.5, "time:01:40-05:00"},   // beyond the duration
                      DragCase{-600, -2.0, "time:01:40--6:-40"}),  // −400 s
    kt_test::CaseName());

// Start and end are not sorted: the press stays the start even when the pointer ends up left of
// it, so 0.75 comes before 0.1 in the session.
TEST(PointerDrag, HintKeepsPressTimeFirstWhenDraggingLeft) {
  PointerView pointer;
  pointer.Press(225, 20);  // 0.75: 150 s
  pointer.Move(75, 20);    // 0.25: 50 s
  EXPECT_EQ(pointer.view.Session().StatusText(), "time:02:30-00:50") << pointer.State();
  // 30 / 300 = 0.1 would be 20 s, so a hint rebuilt here would read 00:20 instead of 00:50.
  pointer.Release(30, 20);  // the hint is not rebuilt on release
  EXPECT_EQ(pointer.view.Session().StatusText(), "time:02:30-00:50") << pointer.State();
  EXPECT_DOUBLE_EQ(pointer.view.Session().SelectionStart(), 0.75) << pointer.State();
  EXPECT_DOUBLE_EQ(pointer.view.Session().SelectionEnd(), 0.1) << pointer.State();
}

// Coordinates at the limits of int and the largest duration give times far outside the range of
// int. The hint must stop at its limits, while the stored position is not limited.
TEST(PointerDrag, ExtremeCapturedCoordinatesGiveSaturatedTimes) {
  PointerView pointer;
  pointer.view.Session().Work().m_duration = 4294967295u;
  pointer.Press(150, 20);  // 2147483647.5 s: the largest count, 24855 days 03:14:07
  // The end is about −7158279 times the duration. The time stops at −2147483647, not at INT_MIN,
  // whose seconds part would be -8 instead of the expected -7.
  pointer.Move(INT_MIN, INT_MIN);
  EXPECT_EQ(pointer.view.Session().StatusText(), "time:24855 03:14:07--24855 -3:-14:-7") << pointer.State();
  pointer.Move(INT_MAX, INT_MAX);
  EXPECT_EQ(pointer.view.Session().StatusText(), "time:24855 03:14:07-24855 03:14:07") << pointer.State();
  // The position is kept as the plain quotient; the limit applies to the times in the hint, not to
  // the selection.
  pointer.Release(INT_MIN, INT_MAX);
  EXPECT_DOUBLE_EQ(pointer.view.Session().SelectionEnd(), -2147483648.0 / 300) << pointer.State();
}

// Losing the capture is no end of the drag here. The view goes on following moves until a release
// arrives, and that release ends it as usual.
TEST(PointerDrag, LostCaptureKeepsTheDragAliveUntilTheNextRelease) {
  PointerView pointer;
  pointer.Press(150, 20);
  pointer.host.LoseCapture();
  pointer.host.ClearEvents();
  // 60 / 300 = 0.2, which is 40 s of 200.
  pointer.Move(60, 300);  // no button held, outside the bands
  EXPECT_TRUE(pointer.view.IsDragging()) << pointer.State();
  EXPECT_DOUBLE_EQ(pointer.view.Session().SelectionEnd(), 0.2) << pointer.State();
  EXPECT_EQ(pointer.view.Session().StatusText(), "time:01:40-00:40") << pointer.State();
  EXPECT_EQ(pointer.host.Events(), (Events{Event::InvalidateErase})) << pointer.State();
  pointer.Release(90, 20);
  EXPECT_FALSE(pointer.view.IsDragging()) << pointer.State();
  EXPECT_DOUBLE_EQ(pointer.view.Session().SelectionEnd(), 0.3) << pointer.State();
}

// Each press is judged by its band even while a drag runs: one in the selection band starts over,
// one on a bar moves that bar, and neither clears the drag.
TEST(PointerDrag, PressesDuringADragRestartOrAdjustWithoutEndingIt) {
  PointerView pointer;
  pointer.Press(150, 20);
  pointer.host.ClearEvents();
  pointer.Press(30, 6);  // selection band again: captured again, new start
  EXPECT_TRUE(pointer.view.IsDragging()) << pointer.State();
  // 0.1 is also the starting value, but the first press had replaced it with 0.5, so finding it
  // here proves that the second press stored a new start.
  EXPECT_DOUBLE_EQ(pointer.view.Session().SelectionStart(), 0.1) << pointer.State();
  EXPECT_EQ(pointer.host.Events(), (Events{Event::SetCapture, Event::InvalidateErase})) << pointer.State();
  pointer.Press(290, 43);  // right bar end
  EXPECT_TRUE(pointer.view.IsDragging()) << pointer.State();
  EXPECT_EQ(pointer.view.Session().AdjustRight(), 1.0) << pointer.State();
  // The drag is still on, so the 1.0 just set on the right bar is lost to the reset to 0.5.
  pointer.Release(60, 20);  // and the release still puts both bars back
  EXPECT_EQ(pointer.view.Session().AdjustLeft(), 0.5) << pointer.State();
  EXPECT_EQ(pointer.view.Session().AdjustRight(), 0.5) << pointer.State();
}

// --- without a drag ---------------------------------------------------------------------------

class IdlePointer : public ::testing::TestWithParam<CPoint> {};

// Without a drag a move makes no request at all. A release still asks to release the capture, but
// stores no end, resets no bar and does not repaint.
TEST_P(IdlePointer, MovesAndReleasesWithoutADragChangeNothing) {
  const CPoint point = GetParam();
  PointerView pointer;
  pointer.Move(point.x, point.y);
  // Taken between the move and the release, so a failure message shows the state the move left
  // behind.
  const std::string context = "(" + std::to_string(point.x) + "," + std::to_string(point.y) + "): " + pointer.State();
  EXPECT_EQ(pointer.host.Events(), (Events{})) << context;
  pointer.Release(point.x, point.y);
  EXPECT_EQ(pointer.host.Events(), (Events{Event::ReleaseCapture})) << context;
  EXPECT_EQ(pointer.view.Session().SelectionStart(), 0.1) << context;
  EXPECT_EQ(pointer.view.Session().SelectionEnd(), 0.9) << context;
  EXPECT_EQ(pointer.view.Session().AdjustLeft(), 0.3) << context;
  EXPECT_EQ(pointer.view.Session().AdjustRight(), 0.7) << context;
  EXPECT_EQ(pointer.view.Session().StatusText(), "before") << context;
  EXPECT_FALSE(pointer.view.IsDragging()) << context;
}

// The points lie in the selection band, on the left bar, in the corner, outside the window and at
// the limits of int. The first two are places where a press would have had an effect.
INSTANTIATE_TEST_SUITE_P(Positions, IdlePointer,
                         ::testing::Values(CPoint{75, 20}, CPoint{75, 50}, CPoint{0, 0}, CPoint{-5, 1000},
                                           CPoint{INT_MIN, INT_MAX}),
                         kt_test::CaseName());

// A press on a bar is not a drag, so the release after it must not store an end or put the bars
// back. The right bar shows this: a reset would have turned its 0.7 into 0.5.
TEST(IdlePointerAfterAdjustPress, ReleaseOnlyReleasesTheAbsentCapture) {
  PointerView pointer;
  pointer.Press(75, 50);
  pointer.host.ClearEvents();
  // On the right bar, where a press would have stored (200 − 160) / 130; a move must not.
  pointer.Move(200, 50);
  pointer.Release(200, 50);
  EXPECT_DOUBLE_EQ(pointer.view.Session().AdjustLeft(), 0.5) << pointer.State();  // set by the press, kept
  EXPECT_EQ(pointer.view.Session().AdjustRight(), 0.7) << pointer.State();
  EXPECT_EQ(pointer.view.Session().SelectionEnd(), 0.9) << pointer.State();
  EXPECT_EQ(pointer.host.Events(), (Events{Event::ReleaseCapture})) << pointer.State();
}

}  // namespace
