// Loading a file into the editor and saving it: the document's open and save.
#include "editor/kelvane_tezusdi_view.h"
#include "editor/load_summary.h"
#include "framework/application.h"

namespace {

CFrameWnd* MainWindow() {
  CWinThread* thread = AfxGetThread();
  return thread ? thread->GetMainWnd() : nullptr;
}

}  // namespace

int CKelvane_tezusdiView::LoadFile(const std::string& path) {
  if (!Session().Load(path)) return 0;
  const std::string summary = LoadSummaryText(Session().Work());
  m_loadSummary = summary;
  // At start-up there is no main window yet; the host shows GetLoadSummary once there is.
  if (CFrameWnd* frame = MainWindow()) frame->SetMessageText(summary);
  return 1;
}

int CKelvane_tezusdiView::SaveFile(const std::string& path) { return Session().Save(path); }
