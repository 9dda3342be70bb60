// The editor: the one view of the window. Draws its document's editing session and turns the
// pointer and the commands into calls on it. Drawing and the pointer's handlers read no file and
// do not raise; the commands raise as the session's do (the command dispatch tells it).
#pragma once

#include <functional>
#include <string>

#include "editor/edit_session.h"
#include "framework/docview.h"
#include "framework/gdi.h"

class CKelvane_tezusdiView : public CView {
 public:
  CKelvane_tezusdiView();
  ~CKelvane_tezusdiView() override;
  void OnDraw(CDC* dc) override;

  // The session this view shows: its document's, or (a view without a document) one of its own.
  EditSession& Session();
  const EditSession& Session() const;

  // Drawing.
  void DrawTimeline(CDC* dc, int xHigh, int xLow);
  void DrawRulerTick(CDC* dc, double fraction, int top, int bottom, int width);
  void DrawAdjustBars(CDC* dc);
  void DrawAdjustTick(CDC* dc, int k, int top, int bottom, int span, int origin, int sign);

  // Pointer handling; flags (the buttons and keys held) are not used, point in signed client
  // pixels.
  void OnLButtonDown(CPoint point);
  void OnMouseMove(CPoint point);
  void OnLButtonUp(CPoint point);

  // A press in the selection band began a drag that has not been released yet.
  bool IsDragging() const { return m_dragging; }

 private:
  // Runs a command that may change the data; when it did (also when it then stopped with a file
  // error) the document is marked modified.
  // Its outcome is the command's; raises what the command raises.
  Outcome RunMarkingChanges(const std::function<Outcome()>& command);
  void MarkModifiedIfChanged(uint64_t before);

  CFont m_font;
  bool m_dragging = false;
  EditSession m_ownSession;
};
