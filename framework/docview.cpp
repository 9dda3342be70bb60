/*
 * Ties documents, views and frames together and carries out new, open, save and close for them.
 * The template makes the three on demand, links them through the command chain and then lets the
 * document load or start empty. Saving runs from DoFileSave through DoSave to the virtual
 * OnSaveDocument, and path, title and modified flag change only after that succeeds. Documents and
 * views point at each other without owning, so each destructor clears the other side's pointer.
 */
#include "framework/docview.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "framework/file.h"
#include "framework/file_dialog.h"
#include "framework/framework_ids.h"
#include "framework/message_box.h"
#include "framework/message_catalogue.h"
#include "framework/path.h"
#include "framework/win_thread.h"
#include "framework/replace_file.h"

namespace {

// A file that exists and may not be written.
bool IsReadOnlyFile(const std::string& path) {
  struct stat st {};
  // A path that stat cannot reach, such as a file deleted since it was opened, counts as not
  // read-only, so Save still tries that path instead of asking for another.
  if (::stat(path.c_str(), &st) != 0) return false;
  return !WriteRefusalOf(AT_FDCWD, path, st).empty();
}
}  // namespace

CView::~CView() {
  if (m_pDocument) m_pDocument->RemoveView(this);
}

void CView::InvalidateRect(const CRect*, bool erase) {
  if (m_host) m_host->InvalidateRect(erase);
}

void CView::GetClientRect(CRect* rect) const { *rect = m_host ? m_host->GetClientRect() : CRect(); }

void CView::SetCapture() {
  if (m_host) m_host->SetCapture();
}

void CView::ReleaseCapture() {
  if (m_host) m_host->ReleaseCapture();
}

CDocument::CDocument() {
  OnCommand(ID_FILE_SAVE, [this] { return DoFileSave(); });
  OnCommand(ID_FILE_SAVE_AS, [this] { return DoSave(nullptr); });
}

CDocument::~CDocument() {
  // Views may outlive the document; with the pointer cleared, their destructors do not call back
  // into it.
  for (CView* view : m_views) view->m_pDocument = nullptr;
}

const char* CDocument::DefaultTitle() { return "無題"; }

int CDocument::OnNewDocument() {
  m_pathName.clear();
  m_title = DefaultTitle();
  m_modified = false;
  return 1;
}

int CDocument::OnOpenDocument(const std::string& path, Failure* failure) {
  CFile file;
  CFileException error;
  if (!file.Open(path, CFile::modeRead, &error)) {
    return FailWith(failure, Failure(error).SaidAs(CannotOpenMessage, path).Tell());
  }
  return 1;
}

int CDocument::OnSaveDocument(const std::string& path, Failure* failure) {
  // The base cannot save anything and fails with the system's ENOSYS text; a document type that
  // saves must override this.
  return FailWith(failure, Failure(std::strerror(ENOSYS), path).SaidAs(CannotSaveMessage).Tell());
}

Outcome CDocument::DoFileSave() {
  if (m_pathName.empty() || IsReadOnlyFile(m_pathName)) return DoSave(nullptr);
  return DoSave(&m_pathName);
}

Outcome CDocument::DoSave(const std::string* path) {
  std::string target = path ? *path : std::string();
  if (target.empty()) {
    auto dialog = CreateFileDialog(false, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                                   m_pathName.empty() ? m_title : m_pathName);
    if (dialog->DoModal() != IDOK) return Failure::Cancelled();
    target = AbsolutePath(dialog->GetPathName());
  }
  CWaitCursor wait;
  // A refusal has been told by the document, naming the file.
  Failure failure = Failure::Cancelled();
  // The failure starts out as cancelled, so an override that returns 0 without filling it in ends
  // as a cancel that nobody is told about. If the save raises instead, the lines below are skipped
  // and the document stays modified under its old path.
  if (!OnSaveDocument(target, &failure)) return failure;
  m_modified = false;
  SetPathName(target);
  if (CWinThread* app = AfxGetThread()) app->AddToRecentFileList(target);
  return Outcome();
}

bool CDocument::SaveModified() {
  if (!m_modified) return true;
  const std::string name = m_title.empty() ? DefaultTitle() : m_title;
  switch (AfxMessageBox(name + " への変更を保存しますか?", MB_YESNOCANCEL)) {
    case IDCANCEL:
      return false;
    case IDYES:
      try {
        // Cancelling the save dialog gives a failed outcome too, so it also keeps the document
        // open.
        return static_cast<bool>(DoFileSave());
      } catch (const CFileException& error) {
        // The save ended midway: told as a command's file error is, and the document stays.
        Failure(error).SaidAs(FileErrorMessage).Tell();
        return false;
      }
    default:
      return true;
  }
}

bool CDocument::CanCloseFrame(CFrameWnd*) { return SaveModified(); }

void CDocument::AddView(CView* view) {
  // Adding a view twice changes nothing. A view belongs to one document at most, so it leaves its
  // former one before it joins this one.
  if (std::find(m_views.begin(), m_views.end(), view) != m_views.end()) return;
  if (view->m_pDocument) view->m_pDocument->RemoveView(view);
  m_views.push_back(view);
  view->m_pDocument = this;
}

void CDocument::RemoveView(CView* view) {
  auto it = std::find(m_views.begin(), m_views.end(), view);
  if (it == m_views.end()) return;
  m_views.erase(it);
  view->m_pDocument = nullptr;
}

void CDocument::SetPathName(const std::string& path) {
  m_pathName = path;
  m_title = FileNameOf(path);
}

CFrameWnd::~CFrameWnd() {
  // The thread holds a plain pointer to its main window, which would dangle after this.
  if (CWinThread* thread = AfxGetThread(); thread && thread->m_pMainWnd == this) thread->m_pMainWnd = nullptr;
}

CSingleDocTemplate::CSingleDocTemplate(unsigned resourceId, DocumentFactory document, FrameFactory frame,
                                       ViewFactory view)
    : m_resourceId(resourceId), m_newDocument(std::move(document)), m_newFrame(std::move(frame)), m_newView(std::move(view)) {}

CSingleDocTemplate::~CSingleDocTemplate() { CloseAllDocuments(); }

void CSingleDocTemplate::CloseAllDocuments() {
  // The frame (with the view) goes first: its command chain names the document.
  m_frame.reset();
  m_document.reset();
}

CDocument* CSingleDocTemplate::OpenDocumentFile(const std::string* path, CWinThread& app, Failure* failure) {
  bool createdDocument = false;
  if (!m_document) {
    m_document = m_newDocument();
    createdDocument = true;
  }
  // What this call made goes again when it fails.
  auto dropMade = [&](bool frameMade) {
    if (frameMade) m_frame.reset();
    // The document goes only if this call made it and no frame is left, because a remaining
    // frame's command chain still points at it.
    if (createdDocument && !m_frame) m_document.reset();
  };
  bool createdFrame = false;
  if (!m_frame) {
    std::unique_ptr<CFrameWnd> frame = m_newFrame();
    CCreateContext context;
    context.m_pCurrentDoc = m_document.get();
    context.m_pNewView = m_newView();
    if (!frame->LoadFrame(m_resourceId, context)) {
      // The frame goes before the document, in the same order as CloseAllDocuments.
      frame.reset();
      dropMade(false);
      // The window system gives no reason: failure stays as the caller made it.
      return nullptr;
    }
    // Order decides who answers: the router stops at the first target that knows a command, so the
    // view can override the document, and the application comes last. The chain holds plain
    // pointers, and the router passes over a null view.
    frame->SetCommandChain({frame->GetActiveView(), m_document.get(), frame.get(), &app});
    m_frame = std::move(frame);
    createdFrame = true;
  }

  // The first open runs before the frame is the main window; the document finds its view itself.
  const int opened = path ? m_document->OnOpenDocument(*path, failure) : m_document->OnNewDocument();
  if (!opened) {
    // If document and frame both existed before this call, neither is dropped, and the document
    // keeps whatever state the failed open left it in.
    dropMade(createdFrame);
    return nullptr;
  }
  // The base open step does not touch this flag, so a document reused after edits would otherwise
  // still count as modified.
  m_document->SetModifiedFlag(false);
  if (path) {
    // Set only after the open succeeded, so a failed one changes neither the path here nor the
    // recent-file list.
    m_document->SetPathName(*path);
    app.AddToRecentFileList(*path);
  }
  // The frame's update: it becomes the main window, the view is drawn anew.
  if (!app.m_pMainWnd) app.m_pMainWnd = m_frame.get();
  if (CView* view = m_frame->GetActiveView()) view->InvalidateRect(nullptr, true);
  m_frame->UpdateFrame();
  return m_document.get();
}
