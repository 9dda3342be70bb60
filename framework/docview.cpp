#include "framework/docview.h"

#include <algorithm>

#include "framework/error_report.h"
#include "framework/file.h"
#include "framework/path.h"

namespace {
CWinApp*& CurrentApp() {
  static CWinApp* app = nullptr;
  return app;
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

void CView::Default() {
  if (m_host) m_host->Default();
}

CDocument::~CDocument() {
  for (CView* view : m_views) view->m_pDocument = nullptr;
}

const char* CDocument::DefaultTitle() { return "無題"; }

int CDocument::OnNewDocument() {
  m_pathName.clear();
  m_title = DefaultTitle();
  return 1;
}

int CDocument::OnOpenDocument(const std::string& path) {
  CFile file;
  CFileException error;
  if (!file.Open(path, CFile::modeRead | CFile::typeBinary, &error)) {
    AfxReportError(CannotOpenMessage(path, error.GetReason()));
    return 0;
  }
  return 1;
}

int CDocument::OnSaveDocument(const std::string&) { return 0; }

void CDocument::AddView(CView* view) {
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

CWinApp::CWinApp() { CurrentApp() = this; }

CWinApp::~CWinApp() {
  if (CurrentApp() == this) CurrentApp() = nullptr;
}

std::string CWinApp::GetProfileString(const std::string& section, const std::string& entry,
                                      const std::string& defaultValue) const {
  return m_profile ? m_profile->GetProfileString(section, entry, defaultValue) : defaultValue;
}

std::string CWinApp::GetProfileReadFailure() const { return m_profile ? m_profile->GetReadFailure() : std::string(); }

CWinThread* AfxGetThread() { return CurrentApp(); }
CWinApp* AfxGetApp() { return CurrentApp(); }
