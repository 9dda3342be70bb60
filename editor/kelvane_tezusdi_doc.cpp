// The document: owns the editing session; open and save go to the editor, which shows the load
// summary, and a refusal is reported with the file named.
#include "editor/kelvane_tezusdi_doc.h"

#include "editor/kelvane_tezusdi_view.h"
#include "framework/application.h"
#include "framework/error_report.h"
#include "framework/message_catalogue.h"

CKelvane_tezusdiDoc::CKelvane_tezusdiDoc() {
  m_session.SetChangeListener([this] {
    for (CView* view : GetViews()) view->InvalidateRect(nullptr, true);
  });
}

CKelvane_tezusdiDoc::~CKelvane_tezusdiDoc() = default;

int CKelvane_tezusdiDoc::OnOpenDocument(const std::string& path) {
  if (!CDocument::OnOpenDocument(path)) return 0;
  CKelvane_tezusdiView* editor = FindEditor();
  if (!editor) return 0;
  int result = editor->LoadFile(path);
  if (!result) {
    // A failed load leaves no file loaded: the edits went with it.
    SetModifiedFlag(false);
    AfxReportError(CannotOpenMessage(path, editor->GetLastError()));
  }
  return result;
}

int CKelvane_tezusdiDoc::OnSaveDocument(const std::string& path) {
  CKelvane_tezusdiView* editor = FindEditor();
  if (!editor) return 0;
  int result = editor->SaveFile(path);
  // A save the user stopped says nothing: the file is as it was.
  if (!result && editor->GetLastError() != reason::kCancelled) {
    AfxReportError(CannotSaveMessage(path, editor->GetLastError()));
  }
  return result;
}

CKelvane_tezusdiView* CKelvane_tezusdiDoc::FindEditor() const {
  if (CWinThread* thread = AfxGetThread()) {
    if (CFrameWnd* frame = thread->GetMainWnd()) {
      if (auto* editor = dynamic_cast<CKelvane_tezusdiView*>(frame->GetActiveView())) return editor;
    }
  }
  // The first open at start-up comes before the frame is the main window with an active view.
  for (CView* view : GetViews()) {
    if (auto* editor = dynamic_cast<CKelvane_tezusdiView*>(view)) return editor;
  }
  return nullptr;
}
