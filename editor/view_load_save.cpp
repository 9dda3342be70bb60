// Loading a file into the editor and saving it: the document's open and save.
#include "editor/kelvane_tezusdi_view.h"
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

int CKelvane_tezusdiView::LoadFile(const std::string& path) {
  if (!Session().Load(path)) return 0;
  const std::string summary = LoadSummaryText(Session().Work());
  m_loadSummary = summary;
  // At start-up there is no main window yet; the host shows GetLoadSummary once there is.
  if (CFrameWnd* frame = MainWindow()) frame->SetMessageText(summary);
  // Loaded all the same, with no audio data: the user hears why once.
  const std::string& notice = Session().Work().GetOpenNotice();
  if (!notice.empty()) AfxReportError(FileErrorMessage(path, notice));
  return 1;
}

int CKelvane_tezusdiView::SaveFile(const std::string& path) { return Session().Save(path); }
