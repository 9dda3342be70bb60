// The editor's state: construction, command registration, loading, saving, the time text,
// the selection reset and the enabling rules.
#include <cstdio>
#include <cstring>

#include "editor/command_ids.h"
#include "editor/kelvane_tezusdi_view.h"
#include "framework/error_report.h"
#include "framework/file.h"

namespace {

// Ties command ids to the view's handlers and enabling rules, and moves files in and out through
// m_work. LoadFile and SaveFile return 1 or 0; a failure leaves its reason in m_lastError, which
// success clears. A loaded file's duration passes through FormatTime into the summary, which is
// kept in m_loadSummary and shown in the main window if there is one.
CFrameWnd* MainWindow() {
  CWinThread* thread = AfxGetThread();
  return thread ? thread->GetMainWnd() : nullptr;
}

}  // namespace

CKelvane_tezusdiView::CKelvane_tezusdiView() {
  // The size is in tenths of a point, so 80 means 8 points. OnDraw selects the font only when
  // IsCreated reports it.
  m_font.CreatePointFont(80, "ＭＳ ゴシック");

  // The lambdas capture this, so they may run only while the view exists.
  OnCommand(ID_REMOVE_BEFORE, [this] { OnRemoveBefore(); });
  OnCommand(ID_REMOVE_AFTER, [this] { OnRemoveAfter(); });
  OnCommand(ID_EXTRACT_SELECTION, [this] { OnExtractSelection(); });
  OnCommand(ID_EDIT_COPY, [this] { OnEditCopy(); });
  OnCommand(ID_EDIT_CUT, [this] { OnEditCut(); });
  OnCommand(ID_EDIT_PASTE, [this] { OnEditPaste(); });
  OnCommand(ID_IMPORT, [this] { OnImport(); });
  OnCommand(ID_PLAY, [this] { OnPlay(); });

  // Save itself is the document's (the framework's save flow); the view only decides whether
  // it is enabled. Save As has no rule and stays enabled.
  OnUpdateCommandUI(ID_FILE_SAVE, [this](CCmdUI* ui) { OnUpdateFileSave(ui); });
  OnUpdateCommandUI(ID_EDIT_CUT, [this](CCmdUI* ui) { OnUpdateEditCut(ui); });
  OnUpdateCommandUI(ID_EDIT_COPY, [this](CCmdUI* ui) { OnUpdateEditCopy(ui); });
  OnUpdateCommandUI(ID_EDIT_PASTE, [this](CCmdUI* ui) { OnUpdateEditPaste(ui); });
  OnUpdateCommandUI(ID_PLAY, [this](CCmdUI* ui) { OnUpdatePlay(ui); });
  OnUpdateCommandUI(ID_REMOVE_BEFORE, [this](CCmdUI* ui) { OnUpdateRemoveBefore(ui); });
  OnUpdateCommandUI(ID_REMOVE_AFTER, [this](CCmdUI* ui) { OnUpdateRemoveAfter(ui); });
  OnUpdateCommandUI(ID_EXTRACT_SELECTION, [this](CCmdUI* ui) { OnUpdateExtractSelection(ui); });
  OnUpdateCommandUI(ID_IMPORT, [this](CCmdUI* ui) { OnUpdateImport(ui); });
}

CKelvane_tezusdiView::~CKelvane_tezusdiView() = default;

std::string LoadSummaryText(const CMpegWorkFile& work) {
  std::string summary = work.m_displayName;
  summary += " | ";
  // The cast drops the fraction: 3725.9 seconds becomes 3725 and reads "01:02:05".
  summary += FormatTime(static_cast<int>(work.m_duration));
  summary += " | ";
  summary += std::to_string(static_cast<int32_t>(work.m_bitrate));
  summary += "bps | ";
  summary += std::to_string(static_cast<int32_t>(work.m_sampleRate));
  summary += "bit | #";
  return summary;
}

int CKelvane_tezusdiView::LoadFile(const std::string& path) {
  if (!m_work.Open(path)) {
    // Taken before Reset, so the message does not depend on what Reset leaves in m_work.
    m_lastError = m_work.GetLastError();
    m_work.Reset();  // a failed load leaves no file loaded, whichever step failed
    return 0;
  }
  CFile data;
  CFileException error;
  // Nothing is read from data: opening it shows that the working data file can be opened before
  // the load counts as a success.
  if (!m_work.OpenDataFile(data, &error)) {
    m_lastError = error.GetReason();
    m_work.Reset();
    return 0;
  }
  const std::string summary = LoadSummaryText(m_work);
  m_loadSummary = summary;
  // At start-up there is no main window yet; the host shows GetLoadSummary once there is.
  if (CFrameWnd* frame = MainWindow()) frame->SetMessageText(summary);
  data.Close();
  m_lastError.clear();
  return 1;
}

int CKelvane_tezusdiView::SaveFile(const std::string& path) {
  if (!IsFileLoaded()) {
    m_lastError = reason::kNoFileLoaded;
    return 0;
  }
  {
    // The inner block ends data's lifetime, so this trial open is over before ReplaceFile starts.
    CFile data;
    CFileException error;
    if (!m_work.OpenDataFile(data, &error)) {
      m_lastError = error.GetReason();
      return 0;
    }
  }

  // Head, data and tail go into a new file that replaces the target only once it is whole.
  std::string reason;
  const bool saved = ReplaceFile(path, [this](const std::string& newPath, std::string& why) {
    if (m_work.Save(newPath)) return true;
    why = m_work.GetLastError();
    return false;
  }, reason);
  if (!saved) {
    m_lastError = reason;
    return 0;
  }
  m_lastError.clear();
  return 1;
}

// The returned reference is to one static buffer that the next call overwrites, so copy or append
// the text first. For 93784 seconds the parts are 1 day, 26 % 24 = 2 hours, 3 minutes and 4
// seconds: "1 02:03:04".
const std::string& FormatTime(int seconds) {
  static std::string buffer;
  const int days = seconds / 86400;
  const int hours = (seconds / 3600) % 24;
  const int minutes = (seconds / 60) % 60;
  const int rest = seconds % 60;
  char dayPart[16], hourPart[16], minuteSecondPart[32];
  std::snprintf(dayPart, sizeof dayPart, "%d ", days);
  std::snprintf(hourPart, sizeof hourPart, "%02d:", hours);
  std::snprintf(minuteSecondPart, sizeof minuteSecondPart, "%02d:%02d", minutes, rest);
  buffer.clear();
  // Hours follow a day count even when zero, so 86400 gives "1 00:00:00", while 59 gives just
  // "00:59".
  if (std::strcmp(dayPart, "0 ") != 0) {
    buffer += dayPart;
    buffer += hourPart;
  } else if (std::strcmp(hourPart, "00:") != 0) {
    buffer += hourPart;
  }
  buffer += minuteSecondPart;
  return buffer;
}

// The ends are fractions of the data's length, so old values would mark other bytes once the data
// is replaced: 0.5 is byte 500 of 1000 but byte 250 of 500.
void CKelvane_tezusdiView::ResetSelection() {
  m_selStart = 0.0;
  m_selEnd = 1.0;
  InvalidateRect(nullptr, true);
}

void CKelvane_tezusdiView::OnUpdateFileSave(CCmdUI* ui) { ui->Enable(IsFileLoaded()); }
void CKelvane_tezusdiView::OnUpdateEditCut(CCmdUI* ui) { ui->Enable(IsFileLoaded()); }
void CKelvane_tezusdiView::OnUpdateEditCopy(CCmdUI* ui) { ui->Enable(IsFileLoaded()); }
// A Copy that cannot make its file keeps the former m_clipPath, so Paste stays as it was.
void CKelvane_tezusdiView::OnUpdateEditPaste(CCmdUI* ui) { ui->Enable(!m_clipPath.empty()); }
void CKelvane_tezusdiView::OnUpdatePlay(CCmdUI* ui) { ui->Enable(IsFileLoaded()); }
void CKelvane_tezusdiView::OnUpdateRemoveBefore(CCmdUI* ui) { ui->Enable(IsFileLoaded()); }
void CKelvane_tezusdiView::OnUpdateRemoveAfter(CCmdUI* ui) { ui->Enable(IsFileLoaded()); }
void CKelvane_tezusdiView::OnUpdateExtractSelection(CCmdUI* ui) { ui->Enable(IsFileLoaded()); }
// Import inserts into the working data, so it needs a loaded file first.
void CKelvane_tezusdiView::OnUpdateImport(CCmdUI* ui) { ui->Enable(IsFileLoaded()); }
