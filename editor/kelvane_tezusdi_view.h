// The editor: the one view of the window. Draws its document's editing session and turns the
// pointer and the commands into calls on it.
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

  // Document binding, loading and saving.
  int LoadFile(const std::string& path);
  int SaveFile(const std::string& path);
  // Why the last LoadFile or SaveFile returned 0.
  const std::string& GetLastError() const { return Session().GetLastError(); }
  // The summary LoadFile built last (shown once a window exists when it was built before).
  const std::string& GetLoadSummary() const { return m_loadSummary; }
  bool IsFileLoaded() const { return Session().IsFileLoaded(); }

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

  CFont m_font;
  int m_dragging = 0;

 private:
  // Runs a command that may change the data; when it did (also when it then stopped with a file
  // error) the document is marked modified.
  void RunMarkingChanges(const std::function<void()>& command);
  void MarkModifiedIfChanged(uint64_t before);

  EditSession m_ownSession;
  std::string m_loadSummary;
};
