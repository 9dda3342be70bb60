// The document: owns the editing session; open and save go through it, and a refusal is reported
// with the file named.
#include "editor/kelvane_tezusdi_doc.h"

#include "editor/load_summary.h"
#include "framework/application.h"
#include "framework/error_report.h"
#include "framework/message_catalogue.h"

namespace {

CFrameWnd* MainWindow() {
  CWinThread* thread = AfxGetThread();
  return thread ? thread->GetMainWnd() : nullptr;
}

}  // namespace

CKelvane_tezusdiDoc::CKelvane_tezusdiDoc() {
  m_session.SetChangeListener([this] {
    for (CView* view : GetViews()) view->InvalidateRect(nullptr, true);
  });
}

CKelvane_tezusdiDoc::~CKelvane_tezusdiDoc() = default;

int CKelvane_tezusdiDoc::OnOpenDocument(const std::string& path) {
  if (!CDocument::OnOpenDocument(path)) return 0;
  if (!m_session.Load(path)) {
    // A failed load leaves no file loaded: the edits went with it.
    SetModifiedFlag(false);
    AfxReportError(CannotOpenMessage(path, m_session.GetLastError()));
    return 0;
  }
  m_loadSummary = LoadSummaryText(m_session.Work());
  // At start-up there is no main window yet; the host shows GetLoadSummary once there is.
  if (CFrameWnd* frame = MainWindow()) frame->SetMessageText(m_loadSummary);
  // Loaded all the same, with no audio data: the user hears why once.
  const std::string& notice = m_session.Work().GetOpenNotice();
  if (!notice.empty()) AfxReportError(FileErrorMessage(path, notice));
  return 1;
}

int CKelvane_tezusdiDoc::OnSaveDocument(const std::string& path) {
  const int result = m_session.Save(path);
  // A save the user stopped says nothing: the file is as it was.
  if (!result && m_session.GetLastError() != reason::kCancelled) {
    AfxReportError(CannotSaveMessage(path, m_session.GetLastError()));
  }
  return result;
}
