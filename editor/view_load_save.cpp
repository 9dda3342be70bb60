// Loading a file into the editor and saving it: the document's open and save.
#include "editor/kelvane_tezusdi_view.h"
#include "editor/load_summary.h"
#include "framework/application.h"
#include "framework/error_report.h"
#include "framework/file.h"
#include "framework/message_catalogue.h"

namespace {

CFrameWnd* MainWindow() {
  CWinThread* thread = AfxGetThread();
  return thread ? thread->GetMainWnd() : nullptr;
}

}  // namespace

int CKelvane_tezusdiView::LoadFile(const std::string& path) {
  if (!m_work.Open(path)) {
    m_lastError = m_work.GetLastError();
    m_work.Reset();  // a failed load leaves no file loaded, whichever step failed
    return 0;
  }
  const std::string summary = LoadSummaryText(m_work);
  m_loadSummary = summary;
  // At start-up there is no main window yet; the host shows GetLoadSummary once there is.
  if (CFrameWnd* frame = MainWindow()) frame->SetMessageText(summary);
  m_lastError.clear();
  // Loaded all the same, with no audio data: the user hears why once.
  if (!m_work.GetOpenNotice().empty()) AfxReportError(FileErrorMessage(path, m_work.GetOpenNotice()));
  return 1;
}

int CKelvane_tezusdiView::SaveFile(const std::string& path) {
  if (!IsFileLoaded()) {
    m_lastError = reason::kNoFileLoaded;
    return 0;
  }
  {
    CFile data;
    CFileException error;
    if (!m_work.OpenDataFile(data, &error)) {
      m_lastError = error.GetReason();
      return 0;
    }
  }
  if (!m_work.Save(path)) {
    m_lastError = m_work.GetLastError();
    return 0;
  }
  m_lastError.clear();
  return 1;
}
