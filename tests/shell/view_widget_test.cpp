// The view on screen: painted pixels, the painter surface's effects, and the pointer.
#include <QFontInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "editor/time_format.h"
#include "res/command_ids.h"
#include "shell/painter_dc.h"
#include "shell/view_widget.h"
#include "shell_fixture.h"

namespace {

using kt_test::ShellTest;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
// gtest finds this operator through the argument's namespace, so a failed check prints (136, 136,
// 255) instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

Rgb At(const QImage& image, int x, int y) {
  QColor c = image.pixelColor(x, y);
  return {c.red(), c.green(), c.blue()};
}

const Rgb kWhite{255, 255, 255};
const Rgb kFrameTopLeft{187, 187, 187};
const Rgb kFrameBottomRight{221, 221, 221};
const Rgb kRuler{136, 136, 255};
const Rgb kSelection{136, 170, 255};
const Rgb kAdjustFill{255, 170, 136};

class ViewWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override { kt_test::EnsureQtApplication(); }
};

// 480 × 100: selection from a quarter to a half; the left bar at 0.5, the right at 0.25.
TEST_F(ViewWidgetTest, PaintsTheTimelineAtKnownPixels) {
  auto view = std::make_unique<CKelvane_tezusdiView>();
  view->Session().SetSelectionStart(0.5);  // either order fills the same span
  view->Session().SetSelectionEnd(0.25);
  // Each bar is 220 pixels long at this width, the left from x = 10 and the right from x = 250. On
  // the left, 10 + 220 × 0.5 = 120 is where the fill begins, going inwards; on the right, 250 +
  // 220 × 0.25 = 305 is where it stops.
  view->Session().SetAdjustLeft(0.5);
  view->Session().SetAdjustRight(0.25);
  // The session is set up before this: the move hands the view over, and the local pointer must
  // not be used after it.
  ViewWidget widget(std::move(view));
  widget.resize(480, 100);
  const QImage image = widget.grab().toImage();

  struct Probe {
    int x, y;
    Rgb colour;
    const char* what;
  };
  const std::vector<Probe> probes = {
      {180, 9, kSelection, "inside the selection fill (columns 120 … 239, rows 6 … 12)"},
      {120, 6, kSelection, "first column and row of the fill"},
      {239, 12, kSelection, "last column and row of the fill"},
      {240, 9, kWhite, "the fill's right end is left out"},
      {119, 9, kWhite, "left of the fill"},
      {50, 5, kFrameTopLeft, "selection frame, top row"},
      {0, 9, kFrameTopLeft, "selection frame, left column"},
      {50, 13, kFrameBottomRight, "selection frame, bottom row"},
      {479, 9, kFrameBottomRight, "selection frame, right column"},
      {479, 5, kFrameBottomRight, "top right corner belongs to the right column"},
      {0, 13, kFrameBottomRight, "bottom left corner belongs to the bottom row"},
      {60, 15, kRuler, "ruler tick at 12.5 % (x = 60), first row"},
      {60, 27, kRuler, "ruler tick, last row drawn"},
      {240, 22, kRuler, "ruler tick at 50 %"},
      {4, 22, kRuler, "ruler tick at 1 % (x = 4)"},
      {40, 18, kRuler, "dotted ruler line, an even column"},
      {41, 18, kWhite, "dotted ruler line, the gap after it"},
      {200, 47, kAdjustFill, "left bar filled from its middle (x = 120) to its inner end"},
      {100, 47, kWhite, "left bar, outer part unfilled"},
      {260, 47, kAdjustFill, "right bar filled from its inner end (x = 250)"},
      {304, 47, kAdjustFill, "right bar, last filled column (250 + 220 × 0.25 − 1)"},
      {305, 47, kWhite, "right bar past its position"},
  };
  for (const Probe& probe : probes) {
    EXPECT_EQ(At(image, probe.x, probe.y), probe.colour) << probe.what << " at " << probe.x << ", " << probe.y;
  }
}

TEST_F(ViewWidgetTest, AResizeRepaintsAllOfIt) {
  ViewWidget widget(std::make_unique<CKelvane_tezusdiView>());
  widget.resize(480, 100);
  // Paints the 480 wide picture first, so anything kept from it would show in the second grab: the
  // 12.5 % tick goes from 480 / 8 = 60 to 800 / 8 = 100.
  widget.grab();
  widget.resize(800, 50);
  const QImage image = widget.grab().toImage();
  EXPECT_EQ(At(image, 100, 22), kRuler) << "the 12.5 % tick moved to x = 100";
  EXPECT_EQ(At(image, 799, 9), kFrameBottomRight) << "the frame reaches the new right edge";
  EXPECT_EQ(At(image, 200, 47), kWhite) << "under 60 rows there are no adjustment bars";
}

// The surface's own effects, drawn on a white image.
class PainterDCTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kt_test::EnsureQtApplication();
    m_image = QImage(120, 60, QImage::Format_RGB32);
    m_image.fill(Qt::white);
  }
  // Runs draw on a new surface over the image. Surface and painter are gone on return, in that
  // order, so painting has ended before a test reads or refills the image. Pens, fonts and
  // background mode must be selected again in the next Paint.
  template <typename Draw>
  void Paint(Draw draw) {
    QPainter painter(&m_image);
    PainterDC dc(painter);
    draw(dc);
  }
  // Columns holding any non-white pixel in rows top … bottom − 1.
  std::pair<int, int> InkColumns(int top, int bottom) const {
    int first = -1, last = -1;
    for (int x = 0; x < m_image.width(); ++x) {
      for (int y = top; y < bottom; ++y) {
        if (At(m_image, x, y) != kWhite) {
          if (first < 0) first = x;
          last = x;
        }
      }
    }
    return {first, last};
  }
  QImage m_image;
};

TEST_F(PainterDCTest, LinesLeaveOutTheirEndPoint) {
  CPen pen(PS_SOLID, 1, RGB(255, 0, 0));
  Paint([&](CDC& dc) {
    dc.SelectObject(&pen);
    dc.MoveTo(10, 5);
    dc.LineTo(20, 5);
    dc.MoveTo(30, 10);
    dc.LineTo(30, 20);
  });
  EXPECT_EQ(At(m_image, 10, 5), (Rgb{255, 0, 0}));
  EXPECT_EQ(At(m_image, 19, 5), (Rgb{255, 0, 0}));
  EXPECT_EQ(At(m_image, 20, 5), kWhite);
  EXPECT_EQ(At(m_image, 30, 19), (Rgb{255, 0, 0}));
  EXPECT_EQ(At(m_image, 30, 20), kWhite);
  EXPECT_EQ(At(m_image, 9, 5), kWhite);
}

TEST_F(PainterDCTest, TheDottedPenIsOneOnOneOffAndTransparentLeavesTheGaps) {
  CPen dotted(PS_DOT, 1, RGB(0, 0, 255));
  Paint([&](CDC& dc) {
    // A green ground, unlike the image's own white, tells a gap that was left alone from one
    // painted white.
    dc.FillSolidRect(CRect(0, 0, 120, 10), RGB(0, 255, 0));
    dc.SetBkMode(TRANSPARENT);
    dc.SelectObject(&dotted);
    dc.MoveTo(3, 4);
    dc.LineTo(11, 4);
  });
  for (int x = 3; x < 11; ++x) {
    // The pattern counts from the line's start and not from even columns: x = 3 is blue, 4 green,
    // and so on to 9 blue and 10 green.
    EXPECT_EQ(At(m_image, x, 4), (x - 3) % 2 == 0 ? (Rgb{0, 0, 255}) : (Rgb{0, 255, 0})) << "x = " << x;
  }
  EXPECT_EQ(At(m_image, 11, 4), (Rgb{0, 255, 0})) << "end point";
}

TEST_F(PainterDCTest, Draw3dRectIsAOnePixelFrame) {
  // Right and bottom are exclusive, so the frame lies on columns 10 to 19 and rows 10 to 15. The
  // first colour takes top and left, the second right and bottom, and the corners where they meet
  // go to the second.
  Paint([&](CDC& dc) { dc.Draw3dRect(CRect(10, 10, 20, 16), RGB(255, 0, 0), RGB(0, 0, 255)); });
  const Rgb red{255, 0, 0}, blue{0, 0, 255};
  EXPECT_EQ(At(m_image, 10, 10), red);
  EXPECT_EQ(At(m_image, 18, 10), red);
  EXPECT_EQ(At(m_image, 19, 10), blue) << "top right corner";
  EXPECT_EQ(At(m_image, 10, 14), red);
  EXPECT_EQ(At(m_image, 10, 15), blue) << "bottom left corner";
  EXPECT_EQ(At(m_image, 19, 15), blue);
  EXPECT_EQ(At(m_image, 15, 12), kWhite) << "inside stays";
  EXPECT_EQ(At(m_image, 20, 12), kWhite) << "right of the frame";
}

TEST_F(PainterDCTest, CentredTextIsCentredAndNotClippedAndAmpersandIsDrawn) {
  CFont font;
  font.CreatePointFont(80, "ＭＳ ゴシック");
  Paint([&](CDC& dc) {
    dc.SetBkMode(TRANSPARENT);
    dc.SelectObject(&font);
    // A rectangle far too small for the text: the glyphs still show in full around its centre.
    dc.DrawText("8888", -1, CRect(58, 30, 62, 32), DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
  });
  auto [first, last] = InkColumns(0, 60);
  // This has to stop the test: with nothing drawn first is -1, which would pass the next check.
  ASSERT_GE(first, 0) << "nothing drawn";
  EXPECT_LT(first, 58) << "reaches past the rectangle's left";
  EXPECT_GT(last, 61) << "and right";
  // first + last + 1 is twice the middle of the inked columns, which avoids halves: ink on 50 to
  // 69 gives 120, twice 60. A difference of 2 is thus one pixel off centre.
  EXPECT_LE(std::abs((first + last + 1) - 120), 2) << "centred on x = 60: " << first << " … " << last;
  int top = -1, bottom = -1;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 120; ++x) {
      if (At(m_image, x, y) != kWhite) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
    }
  }
  EXPECT_LE(std::abs((top + bottom + 1) - 62), 3) << "centred on y = 31: " << top << " … " << bottom;

  m_image.fill(Qt::white);
  Paint([&](CDC& dc) {
    dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    dc.DrawText("&", -1, CRect(10, 10, 60, 30), DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
  });
  // A swallowed ampersand leaves the image blank and first at -1, so this fails for that as well
  // as for ink left of the rectangle.
  EXPECT_GE(InkColumns(0, 60).first, 10) << "\"&\" is drawn as itself";
}

TEST_F(PainterDCTest, CountOneDrawsOnlyTheFirstCharacter) {
  CFont font;
  font.CreatePointFont(80, "ＭＳ ゴシック");
  const unsigned left = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX;
  Paint([&](CDC& dc) {
    dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    dc.DrawText("LLLL", 1, CRect(10, 10, 110, 30), left);
  });
  // QImage shares its pixels until one copy is changed; the fill below detaches m_image, and this
  // copy keeps the first drawing.
  const QImage one = m_image;
  m_image.fill(Qt::white);
  Paint([&](CDC& dc) {
    dc.SelectObject(&font);
    dc.SetBkMode(TRANSPARENT);
    dc.DrawText("L", -1, CRect(10, 10, 110, 30), left);
  });
  EXPECT_EQ(one, m_image);
}

TEST_F(PainterDCTest, TheGothicFaceFallsBackToIPAGothicAtEightPoints) {
  CFont font;
  font.CreatePointFont(80, "ＭＳ ゴシック");
  const QFont qfont = FontForPointFont(font, &m_image);
  // QFontInfo gives the family actually matched on this machine, where the QFont would only repeat
  // the one asked for.
  EXPECT_EQ(QFontInfo(qfont).family(), QStringLiteral("IPAGothic"));
  // 8 points at the image's 96 dots per inch: 10.67, rounded to the nearest pixel.
  ASSERT_EQ(m_image.logicalDpiY(), 96);
  EXPECT_EQ(qfont.pixelSize(), 11);
}

// The pointer in the program's window: a drag sets the selection and the hint.
class ViewPointerTest : public ShellTest {
 protected:
  // Delivers the event straight to the widget before returning, with no window system between.
  // button is the one whose state changed, buttons those held afterwards: a left release passes
  // LeftButton and NoButton, a move passes NoButton first.
  void Send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QWidget* widget = Frame()->GetViewWidget();
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
  }
};

TEST_F(ViewPointerTest, ADragSetsTheSelectionAndTheHint) {
  const std::string sample = Sample();
  if (sample.empty()) GTEST_SKIP() << "lame is missing";
  ASSERT_EQ(Start({sample}), 1);
  CKelvane_tezusdiView* view = View();
  const int w = Frame()->GetViewWidget()->width();
  ASSERT_GT(w, 200);
  // w / 4 is an integer division, so the expected start is (w / 4) / w and not 0.25: at w = 481 it
  // is 120 / 481.
  Send(QEvent::MouseButtonPress, QPoint(w / 4, 10), Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(view->IsDragging());
  Send(QEvent::MouseMove, QPoint(w, 20), Qt::NoButton, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(view->Session().SelectionEnd(), 1.0);
  const std::string duration = FormatTime(static_cast<int>(view->Session().Work().m_duration));
  const std::string quarter = FormatTime(static_cast<int>(view->Session().Work().m_duration * (static_cast<double>(w / 4) / w)));
  // The hint is read during the drag, while the selection's end is still 1.0; the release below
  // moves that end again.
  EXPECT_EQ(view->Session().StatusText(), "time:" + quarter + "-" + duration);
  // Released at another place than the last move, so the end must come from the release itself: it
  // goes from 1.0 to about a half.
  Send(QEvent::MouseButtonRelease, QPoint(w / 2, 20), Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(view->IsDragging());
  EXPECT_DOUBLE_EQ(view->Session().SelectionStart(), static_cast<double>(w / 4) / w);
  EXPECT_DOUBLE_EQ(view->Session().SelectionEnd(), static_cast<double>(w / 2) / w);

  // Moves without a button still reach the view (they change nothing after a release).
  Send(QEvent::MouseMove, QPoint(10, 10), Qt::NoButton, Qt::NoButton);
  EXPECT_DOUBLE_EQ(view->Session().SelectionEnd(), static_cast<double>(w / 2) / w);
  // sendEvent reaches the widget with or without tracking, while Qt itself sends moves with no
  // button held only if tracking is on, so that is checked apart.
  EXPECT_TRUE(Frame()->GetViewWidget()->hasMouseTracking());
}

TEST_F(ViewPointerTest, TheSecondPressOfADoubleClickChangesNothing) {
  ASSERT_EQ(Start(), 1);
  CKelvane_tezusdiView* view = View();
  const int w = Frame()->GetViewWidget()->width();
  Send(QEvent::MouseButtonPress, QPoint(w / 2, 10), Qt::LeftButton, Qt::LeftButton);
  Send(QEvent::MouseButtonRelease, QPoint(w / 2, 10), Qt::LeftButton, Qt::NoButton);
  // w - w % 2 drops an odd column, which makes this (w / 2) / w: at w = 481, 0.5 × 480 / 481 = 240
  // / 481.
  ASSERT_DOUBLE_EQ(view->Session().SelectionStart(), 0.5 * (w - w % 2) / w);
  // Qt reports the second press of a double click as MouseButtonDblClick. It lands at a quarter,
  // so that a newly started selection would differ from the half already set.
  Send(QEvent::MouseButtonDblClick, QPoint(w / 4, 10), Qt::LeftButton, Qt::LeftButton);
  EXPECT_FALSE(view->IsDragging());
  EXPECT_DOUBLE_EQ(view->Session().SelectionStart(), 0.5 * (w - w % 2) / w) << "no new start";
  // A click on the left adjustment bar sets it.
  const int half = w / 2;
  Send(QEvent::MouseButtonPress, QPoint(10, 50), Qt::LeftButton, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(view->Session().AdjustLeft(), 0.0);
  // The bar ends 10 pixels short of the middle: with w = 480 it runs from 10 to 230, and a press
  // at either end gives exactly 0 or 1.
  Send(QEvent::MouseButtonPress, QPoint(half - 10, 50), Qt::LeftButton, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(view->Session().AdjustLeft(), 1.0);
}

}  // namespace
