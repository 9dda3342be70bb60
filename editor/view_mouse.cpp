// Pointer handling: a press in the selection band starts a drag that moves the selection end,
// a press in the adjustment band sets one fine-adjustment position.
#include <string>

#include "editor/kelvane_tezusdi_view.h"
#include "editor/time_format.h"
#include "editor/timeline_geometry.h"

namespace {

// The pointer x as a fraction of the width. In double throughout: a captured pointer may lie
// anywhere in int.
double FractionOfWidth(int x, int width) { return static_cast<double>(x) / width; }

}  // namespace

void CKelvane_tezusdiView::OnLButtonDown(CPoint point) {
  CRect client;
  if (point.y >= timeline::kSelectionBandTop && point.y <= timeline::kSelectionBandBottom) {
    SetCapture();
    GetClientRect(&client);
    Session().SetSelectionStart(FractionOfWidth(point.x, client.Width()));
    InvalidateRect(nullptr, true);
    m_dragging = true;
  } else if (point.y >= timeline::kAdjustBandTop && point.y <= timeline::kAdjustBandBottom) {
    GetClientRect(&client);
    const timeline::AdjustBars bars(client.Width());
    const int leftSpan = bars.leftLast - bars.leftFirst;
    const int rightSpan = bars.rightLast - bars.rightFirst;
    // A bar only one column wide (a view far narrower than the window allows) has no positions
    // to choose between; it is left alone rather than set to not-a-number.
    if (point.x >= bars.leftFirst && point.x <= bars.leftLast) {
      if (leftSpan > 0) Session().SetAdjustLeft((static_cast<double>(point.x) - bars.leftFirst) / leftSpan);
    } else if (point.x >= bars.rightFirst && point.x <= bars.rightLast) {
      if (rightSpan > 0) Session().SetAdjustRight((static_cast<double>(point.x) - bars.rightFirst) / rightSpan);
    }
    InvalidateRect(nullptr, true);
  }
}

void CKelvane_tezusdiView::OnMouseMove(CPoint point) {
  // A drag whose capture was lost goes on until the next release in the view.
  if (m_dragging) {
    CRect client;
    GetClientRect(&client);
    EditSession& session = Session();
    session.SetSelectionEnd(FractionOfWidth(point.x, client.Width()));
    const double duration = session.Work().m_duration;
    // The times come from one shared buffer: keep the first before asking for the second.
    const std::string startTime = FormatTime(timeline::TruncToSeconds(duration * session.SelectionStart()));
    std::string status = "time:";
    status += startTime;
    status += "-";
    status += FormatTime(timeline::TruncToSeconds(duration * session.SelectionEnd()));
    session.SetStatusText(std::move(status));
    InvalidateRect(nullptr, true);
  }
}

void CKelvane_tezusdiView::OnLButtonUp(CPoint point) {
  if (m_dragging) {
    m_dragging = false;
    CRect client;
    GetClientRect(&client);
    Session().SetSelectionEnd(FractionOfWidth(point.x, client.Width()));
    Session().SetAdjust(0.5, 0.5);
    InvalidateRect(nullptr, true);
  }
  ReleaseCapture();
}
