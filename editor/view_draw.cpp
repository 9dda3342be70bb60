// The timeline: selection bar, ruler, fine-adjustment bars and title line, all recomputed from
// the client size and the editor state on every repaint.
#include <string>

#include "editor/kelvane_tezusdi_view.h"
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

}  // namespace

void CKelvane_tezusdiView::OnDraw(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  const int w = client.Width();
  dc->FillSolidRect(client, kBackground);

  // Not greater than 0 (negative, zero or not a number) is stored as 0; above 1 is kept.
  if (!(m_selStart > 0.0)) m_selStart = 0.0;
  if (!(m_selEnd > 0.0)) m_selEnd = 0.0;

  CFont* previousFont = nullptr;
  if (m_font.IsCreated()) previousFont = dc->SelectObject(&m_font);

  int xHigh, xLow;
  if (m_selEnd < m_selStart) {
    xHigh = timeline::TruncToPixel(m_selStart * w);
    xLow = timeline::TruncToPixel(m_selEnd * w);
  } else {
    xHigh = timeline::TruncToPixel(m_selEnd * w);
    xLow = timeline::TruncToPixel(m_selStart * w);
  }
  DrawTimeline(dc, xHigh, xLow);
  if (client.Height() > 59) DrawAdjustBars(dc);

  if (m_font.IsCreated()) dc->SelectObject(previousFont);
}

void CKelvane_tezusdiView::DrawTimeline(CDC* dc, int xHigh, int xLow) {
  CRect client;
  GetClientRect(&client);
  const int w = client.Width();
  const int h = client.Height();

  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(kTitleText);

  std::string title = m_work.m_displayName;
  title += " | ";
  title += FormatTime(static_cast<int>(m_work.m_duration));
  title += " | ";
  title += m_statusText;
  title += " | kelvane tezu vc edition!";
  dc->DrawText(title, -1, Normalized(0, h - 16, w, h), kTextLeft);

  dc->Draw3dRect(Normalized(0, 5, w, 14), kFrameTopLeft, kFrameBottomRight);

  {
    ScopedPen dotted(dc, PS_DOT, kRuler);
    dc->MoveTo(0, 18);
    dc->LineTo(w, 18);
  }
  {
    ScopedPen solid(dc, PS_SOLID, kRuler);
    for (double fraction : {0.01, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 0.99})
      DrawRulerTick(dc, fraction, 13, 30, w);
  }

  dc->FillSolidRect(Normalized(xHigh, 6, xLow, 13), kSelection);
}

void CKelvane_tezusdiView::DrawRulerTick(CDC* dc, double fraction, int top, int bottom, int width) {
  const int x = timeline::TruncToPixel(width * fraction);
  dc->MoveTo(x, top + 2);
  dc->LineTo(x, bottom - 2);
  const std::string& label = FormatTime(timeline::TruncToSeconds(m_work.m_duration * fraction));
  dc->DrawText(label, -1, Normalized(x - 30, bottom - 1, x + 40, bottom + 5), kTextCentred);
}

void CKelvane_tezusdiView::DrawAdjustBars(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  const timeline::AdjustBars bars(client.Width());
  const int l1 = bars.leftFirst, l2 = bars.leftLast, r1 = bars.rightFirst, r2 = bars.rightLast;

  // Left bar filled from its position to its inner end, right bar from its inner end on.
  dc->FillSolidRect(Normalized(l1 + timeline::TruncToPixel((l2 - l1) * m_adjustLeft), 43, l2, 53), kAdjustFill);
  dc->FillSolidRect(Normalized(r1, 43, r1 + timeline::TruncToPixel((r2 - r1) * m_adjustRight), 53), kAdjustFill);

  dc->SetTextColor(kAdjustText);
  dc->DrawText("L", 1, Normalized(l1 + (l2 - l1) / 2, 43, l2, 51), kTextLeft);
  dc->DrawText("R", 1, Normalized(r1 + (r2 - r1) / 2, 43, r2, 51), kTextLeft);

  dc->Draw3dRect(Normalized(l1, 43, l2, 59), kFrameTopLeft, kFrameBottomRight);
  dc->Draw3dRect(Normalized(r1, 43, r2, 59), kFrameTopLeft, kFrameBottomRight);

  {
    ScopedPen dotted(dc, PS_DOT, kAdjustLine);
    dc->MoveTo(l1, 58);
    dc->LineTo(l2, 58);
    dc->MoveTo(r1, 58);
    dc->LineTo(r2, 58);
  }
  {
    // Both bars use the same span, one pixel short of the right bar for an odd width.
    ScopedPen solid(dc, PS_SOLID, kAdjustLine);
    const int span = bars.half - 20;
    for (int k = 0; k <= 10; ++k) DrawAdjustTick(dc, k, 53, 70, span, l1, -1);
    for (int k = 0; k <= 10; ++k) DrawAdjustTick(dc, k, 53, 70, span, r1, +1);
  }
}

void CKelvane_tezusdiView::DrawAdjustTick(CDC* dc, int k, int top, int bottom, int span, int origin, int sign) {
  // (span × k) / 10 in this order: 170 × 7 / 10 is exactly 119, where 170 × 0.7 would give 118.
  const int x = origin + timeline::TruncToPixel(static_cast<double>(span) * k / 10);
  dc->MoveTo(x, top + 2);
  dc->LineTo(x, bottom - 2);
  const std::string label = std::to_string(sign * (10 * k - 50));
  dc->DrawText(label, -1, Normalized(x - 30, bottom - 1, x + 40, bottom + 5), kTextCentred);
}
