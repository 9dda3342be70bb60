// The editor: the one view of the window. Owns the working file set and the editing state.
#pragma once

#include <functional>
#include <string>

#include "engine/mpeg_work_file.h"
#include "framework/docview.h"
#include "framework/gdi.h"

class CKelvane_tezusdiView : public CView {
 public:
  CKelvane_tezusdiView();
  ~CKelvane_tezusdiView() override;
  void OnDraw(CDC* dc) override;

  // Document binding, loading and saving.
  int LoadFile(const std::string& path);
  int SaveFile(const std::string& path);
  // Why the last LoadFile or SaveFile returned 0.
  const std::string& GetLastError() const { return m_lastError; }
  // The summary LoadFile built last (shown once a window exists when it was built before).
  const std::string& GetLoadSummary() const { return m_loadSummary; }
  void ResetSelection();
  bool IsFileLoaded() const { return !m_work.m_displayName.empty(); }

  // Selection preparation and the commands.
  void PrepareSelection();
  void OnRemoveBefore();
  void OnRemoveAfter();
  void OnExtractSelection();
  void OnEditCopy();
  void OnEditCut();
  void OnEditPaste();
  void OnImport();
  void OnPlay();
  // The commands' steps raise CFileException on read and write errors midway; the command
  // dispatch reports them.
  // 1 when the range file was made; 0 when it could not be, which it has said. wholeWhenEmpty:
  // a selection that holds no frame writes the whole data instead.
  int WriteSelectionToTemp(char tag, std::string& rangePath, bool wholeWhenEmpty = false);
  // 1 once the data is the data without the selection; 0 when it stopped first.
  int DeleteSelection();
  // Inserts the file at path at the fraction at of the data, after the data's header frame when
  // it has one: an outside file (copyIn) as its audio frames only, through a working copy of them;
  // a range file of this run (the clipboard) as it is, but for a header frame at its start where
  // the stream has one already or the point is not the stream's start.
  void InsertFileAt(double at, const std::string& path, bool copyIn);

  // Enabling rules.
  void OnUpdateFileSave(CCmdUI* ui);
  void OnUpdateEditCut(CCmdUI* ui);
  void OnUpdateEditCopy(CCmdUI* ui);
  void OnUpdateEditPaste(CCmdUI* ui);
  void OnUpdatePlay(CCmdUI* ui);
  void OnUpdateRemoveBefore(CCmdUI* ui);
  void OnUpdateRemoveAfter(CCmdUI* ui);
  void OnUpdateExtractSelection(CCmdUI* ui);
  void OnUpdateImport(CCmdUI* ui);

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
  std::string m_statusText;
  std::string m_clipPath;
  CMpegWorkFile m_work;
  int m_dragging = 0;
  double m_selStart = 0.0;
  double m_selEnd = 0.0;
  double m_adjustLeft = 0.5;
  double m_adjustRight = 0.5;

 private:
  // Runs a command that may change the data; when it did (also when it then stopped with a file
  // error) the document is marked modified.
  void RunMarkingChanges(const std::function<void()>& command);
  void MarkModifiedIfChanged(const CFilePieces& before);
  enum class RangeEdge { DataStart, SelectionStart, DataEnd };
  void KeepRange(RangeEdge from, RangeEdge to);
  // A command's steps that can fail: 1 when they worked; 0 when not, which they have said through
  // the error report, and the command stops.
  int OpenDataFileOrSay(CFile& data);
  int OpenForReadOrSay(CFile& file, const std::string& path);
  int RangeFileMadeOrSay(const std::string& rangePath);
  int RangeFileReadyOrSay(const std::string& rangePath);

  std::string m_lastError;
  std::string m_loadSummary;
};
