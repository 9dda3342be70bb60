// The timeline: selection bar, ruler, fine-adjustment bars and title line, all recomputed from
// the client size and the editor state on every repaint.
#include <string>

#include "editor/kelvane_tezusdi_view.h"
#include "editor/time_format.h"
#include "editor/timeline_geometry.h"

namespace {

constexpr unsigned kTextLeft = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX;
constexpr unsigned kTextCentred = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX;

constexpr COLORREF kBackground = RGB(255, 255, 255);
constexpr COLORREF kTitleText = RGB(170, 170, 170);
constexpr COLORREF kFrameTopLeft = RGB(187, 187, 187);
constexpr COLORREF kFrameBottomRight = RGB(221, 221, 221);
constexpr COLORREF kRuler = RGB(136, 136, 255);
constexpr COLORREF kSelection = RGB(136, 170, 255);
constexpr COLORREF kAdjustFill = RGB(255, 170, 136);
constexpr COLORREF kAdjustText = RGB(136, 34, 34);
constexpr COLORREF kAdjustLine = RGB(255, 136, 136);

// A tick's line stops this many rows short of its top and bottom; its label's rectangle lies
// around the tick's bottom.
constexpr int kTickInset = 2;
constexpr int kTickLabelLeft = 30;   // columns left of the tick
constexpr int kTickLabelRight = 40;  // columns right of the tick
constexpr int kTickLabelAbove = 1;   // rows above the tick's bottom
constexpr int kTickLabelBelow = 5;   // rows below it

constexpr int kAdjustTicks = 10;  // steps of a fine-adjustment bar: ticks 0 … 10

CRect Normalized(int left, int top, int right, int bottom) {
  CRect rect(left, top, right, bottom);
  rect.NormalizeRect();
  return rect;
}

// Selects a pen for the lines of one scope and puts the previous one back when it ends, so the
// surface never keeps a pen that no longer exists.
class ScopedPen {
 public:
  ScopedPen(CDC* dc, int style, COLORREF colour) : m_dc(dc), m_pen(style, 1, colour) {
    m_previous = m_dc->SelectObject(&m_pen);
  }
  ~ScopedPen() { m_dc->SelectObject(m_previous); }
  ScopedPen(const ScopedPen&) = delete;
  ScopedPen& operator=(const ScopedPen&) = delete;

 private:
  CDC* m_dc;
  CPen m_pen;
  CPen* m_previous = nullptr;
};

// One tick from top to bottom at column x, with its label centred under it.
void DrawTick(CDC* dc, int x, int top, int bottom, const std::string& label) {
  dc->MoveTo(x, top + kTickInset);
  dc->LineTo(x, bottom - kTickInset);
  dc->DrawText(label, -1,
               Normalized(x - kTickLabelLeft, bottom - kTickLabelAbove, x + kTickLabelRight, bottom + kTickLabelBelow),
               kTextCentred);
}

}  // namespace

void CKelvane_tezusdiView::OnDraw(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  const int w = client.Width();
  dc->FillSolidRect(client, kBackground);

  // Not greater than 0 (negative, zero or not a number) is stored as 0; above 1 is kept.
  EditSession& session = Session();
  if (!(session.SelectionStart() > 0.0)) session.SetSelectionStart(0.0);
  if (!(session.SelectionEnd() > 0.0)) session.SetSelectionEnd(0.0);
  const double selStart = session.SelectionStart(), selEnd = session.SelectionEnd();

  CFont* previousFont = nullptr;
  if (m_font.IsCreated()) previousFont = dc->SelectObject(&m_font);

  int xHigh, xLow;
  if (selEnd < selStart) {
    xHigh = timeline::TruncToPixel(selStart * w);
    xLow = timeline::TruncToPixel(selEnd * w);
  } else {
    xHigh = timeline::TruncToPixel(selEnd * w);
    xLow = timeline::TruncToPixel(selStart * w);
  }
  DrawTimeline(dc, xHigh, xLow);
  if (client.Height() > timeline::kAdjustFrameBottom) DrawAdjustBars(dc);

  if (m_font.IsCreated()) dc->SelectObject(previousFont);
}

void CKelvane_tezusdiView::DrawTimeline(CDC* dc, int xHigh, int xLow) {
  CRect client;
  GetClientRect(&client);
  const int w = client.Width();
  const int h = client.Height();

  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(kTitleText);

  const EditSession& session = Session();
  std::string title = session.Work().m_displayName;
  title += " | ";
  title += FormatTime(static_cast<int>(session.Work().m_duration));
  title += " | ";
  title += session.StatusText();
  title += " | kelvane tezu vc edition!";
  dc->DrawText(title, -1, Normalized(0, h - timeline::kTitleLineRows, w, h), kTextLeft);

  dc->Draw3dRect(Normalized(0, timeline::kSelectionFrameTop, w, timeline::kSelectionFrameBottom), kFrameTopLeft,
                 kFrameBottomRight);

  {
    ScopedPen dotted(dc, PS_DOT, kRuler);
    dc->MoveTo(0, timeline::kRulerLineRow);
    dc->LineTo(w, timeline::kRulerLineRow);
  }
  {
    ScopedPen solid(dc, PS_SOLID, kRuler);
    for (double fraction : {0.01, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 0.99})
      DrawRulerTick(dc, fraction, timeline::kRulerTickTop, timeline::kRulerTickBottom, w);
  }

  dc->FillSolidRect(Normalized(xHigh, timeline::kSelectionFillTop, xLow, timeline::kSelectionFillBottom), kSelection);
}

void CKelvane_tezusdiView::DrawRulerTick(CDC* dc, double fraction, int top, int bottom, int width) {
  const int x = timeline::TruncToPixel(width * fraction);
  DrawTick(dc, x, top, bottom, FormatTime(timeline::TruncToSeconds(Session().Work().m_duration * fraction)));
}

void CKelvane_tezusdiView::DrawAdjustBars(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  const timeline::AdjustBars bars(client.Width());
  const int l1 = bars.leftFirst, l2 = bars.leftLast, r1 = bars.rightFirst, r2 = bars.rightLast;

  const int top = timeline::kAdjustBarTop;
  // Left bar filled from its position to its inner end, right bar from its inner end on.
  const int fillBottom = timeline::kAdjustFillBottom;
  dc->FillSolidRect(Normalized(l1 + timeline::TruncToPixel((l2 - l1) * Session().AdjustLeft()), top, l2, fillBottom), kAdjustFill);
  dc->FillSolidRect(Normalized(r1, top, r1 + timeline::TruncToPixel((r2 - r1) * Session().AdjustRight()), fillBottom), kAdjustFill);

  dc->SetTextColor(kAdjustText);
  dc->DrawText("L", 1, Normalized(l1 + (l2 - l1) / 2, top, l2, timeline::kAdjustCaptionBottom), kTextLeft);
  dc->DrawText("R", 1, Normalized(r1 + (r2 - r1) / 2, top, r2, timeline::kAdjustCaptionBottom), kTextLeft);

  dc->Draw3dRect(Normalized(l1, top, l2, timeline::kAdjustFrameBottom), kFrameTopLeft, kFrameBottomRight);
  dc->Draw3dRect(Normalized(r1, top, r2, timeline::kAdjustFrameBottom), kFrameTopLeft, kFrameBottomRight);

  {
    ScopedPen dotted(dc, PS_DOT, kAdjustLine);
    dc->MoveTo(l1, timeline::kAdjustBaseLineRow);
    dc->LineTo(l2, timeline::kAdjustBaseLineRow);
    dc->MoveTo(r1, timeline::kAdjustBaseLineRow);
    dc->LineTo(r2, timeline::kAdjustBaseLineRow);
  }
  {
    // Both bars use the left bar's span, one pixel short of the right bar for an odd width.
    ScopedPen solid(dc, PS_SOLID, kAdjustLine);
    const int span = l2 - l1;
    for (int k = 0; k <= kAdjustTicks; ++k) {
      DrawAdjustTick(dc, k, timeline::kAdjustTickTop, timeline::kAdjustTickBottom, span, l1, -1);
    }
    for (int k = 0; k <= kAdjustTicks; ++k) {
      DrawAdjustTick(dc, k, timeline::kAdjustTickTop, timeline::kAdjustTickBottom, span, r1, +1);
    }
  }
}

void CKelvane_tezusdiView::DrawAdjustTick(CDC* dc, int k, int top, int bottom, int span, int origin, int sign) {
  // (span × k) / 10 in this order: 170 × 7 / 10 is exactly 119, where 170 × 0.7 would give 118.
  const int x = origin + timeline::TruncToPixel(static_cast<double>(span) * k / kAdjustTicks);
  // Percent of the bar from its middle: −50 … 50, mirrored for the left bar.
  DrawTick(dc, x, top, bottom, std::to_string(sign * (100 * k / kAdjustTicks - 50)));
}
