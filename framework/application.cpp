/*
 * Sends the command line, File New, File Open and the recent-file commands through one path:
 * SaveAllModified asks about the current document, then the template opens the next.
 * OpenDocumentFileAsked is the part after the question, so a caller that has asked already goes
 * there directly. The template exists only after AddDocTemplate and the recent list only after
 * LoadStdProfileSettings, which is why the other methods test both for null. A Failure starts as
 * cancelled and keeps that value unless the open fills it in.
 */
#include "framework/application.h"

#include <algorithm>

#include "framework/file_dialog.h"
#include "framework/framework_ids.h"
#include "framework/keyfile_profile.h"
#include "framework/path.h"
#include "framework/recent_file_list.h"

namespace {

// The pointer is set up on the first call, so an application constructed as a global object can
// register itself whatever the order in which globals are built.
CWinApp*& CurrentApp() {
  static CWinApp* app = nullptr;
  return app;
}

}  // namespace

CWinApp::CWinApp() {
  CurrentApp() = this;
  // The commands are bound before a list exists. Each handler looks at the list when it runs, so
  // loading or shortening it later needs no new binding.
  for (unsigned id = ID_FILE_MRU_FILE1; id <= ID_FILE_MRU_LAST; ++id) {
    const unsigned index = id - ID_FILE_MRU_FILE1;
    OnCommand(id, [this, index] { return OnOpenRecentFile(index); });
    OnUpdateCommandUI(id, [this, index](CCmdUI* ui) {
      ui->Enable(m_recentFileList && index < m_recentFileList->Entries().size());
    });
  }
}

CWinApp::~CWinApp() {
  // Closing in the destructor's body comes before the members are destroyed, so the template and
  // the recent list still exist while documents go.
  CloseAllDocuments();
  // An application constructed after this one has taken the place and keeps it.
  if (CurrentApp() == this) CurrentApp() = nullptr;
}

int CWinApp::ExitInstance() {
  // A list that cannot be written keeps the one stored: nothing at exit is told about it.
  if (m_recentFileList) (void)m_recentFileList->WriteList();
  return 0;
}

std::string CWinApp::GetProfileString(const std::string& section, const std::string& entry,
                                      const std::string& defaultValue) const {
  return m_profile ? m_profile->GetProfileString(section, entry, defaultValue) : defaultValue;
}

void CWinApp::SetRegistryKey(const std::string&) {
  // The key names the settings folder, SettingsFolder(); the player values are in its key file.
  SetProfileStore(std::make_shared<KeyFileProfile>(KeyFileProfile::DefaultPath()));
}

void CWinApp::LoadStdProfileSettings(unsigned recentFiles) {
  // The range includes both ends, hence the 1. An entry beyond it would have no command to open
  // it.
  const unsigned most = ID_FILE_MRU_LAST - ID_FILE_MRU_FILE1 + 1;
  m_recentFileList = std::make_unique<CRecentFileList>(CRecentFileList::DefaultStorePath(), std::min(recentFiles, most));
  m_recentFileList->ReadList();
}

void CWinApp::AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate) { m_docTemplate = std::move(docTemplate); }

void CWinApp::ParseCommandLine(CCommandLineInfo& info) const {
  if (m_arguments.empty()) {
    info.m_nShellCommand = CCommandLineInfo::FileNew;
  } else if (m_arguments.size() == 1) {
    info.m_nShellCommand = CCommandLineInfo::FileOpen;
    info.m_strFileName = AbsolutePath(m_arguments[0]);
  } else {
    info.m_nShellCommand = CCommandLineInfo::Invalid;
  }
}

bool CWinApp::ProcessShellCommand(const CCommandLineInfo& info, Failure* failure) {
  switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
      OnFileNew();
      // OnFileNew returns nothing, so the result is read from whether a frame exists afterwards.
      return GetFrame() != nullptr;
    case CCommandLineInfo::FileOpen:
      return OpenDocumentFile(info.m_strFileName, failure) != nullptr;
    case CCommandLineInfo::Invalid:
      break;
  }
  return false;
}

void CWinApp::OnFileNew() {
  // A null path asks the template for a new document; OpenDocumentFileAsked passes a pointer to a
  // real one.
  if (m_docTemplate && SaveAllModified()) m_docTemplate->OpenDocumentFile(nullptr, *this);
}

Outcome CWinApp::OnFileOpen() {
  auto dialog = CreateFileDialog(true, OFN_HIDEREADONLY);
  if (dialog->DoModal() != IDOK) return Failure::Cancelled();
  Failure failure = Failure::Cancelled();
  if (!OpenDocumentFile(dialog->GetPathName(), &failure)) return failure;
  return Outcome();
}

CDocument* CWinApp::OpenDocumentFile(const std::string& path, Failure* failure) {
  // Asked before the wait cursor begins: the question is answered with the ordinary pointer.
  if (SaveAllModified()) return OpenDocumentFileAsked(path, failure);
  FailWith(failure, Failure::Cancelled());
  return nullptr;
}

CDocument* CWinApp::OpenDocumentFileAsked(const std::string& path, Failure* failure) {
  const std::string absolute = AbsolutePath(path);
  CWaitCursor wait;
  // Without a template nothing opens: the failure stays as the caller made it.
  if (m_docTemplate) return m_docTemplate->OpenDocumentFile(&absolute, *this, failure);
  return nullptr;
}

bool CWinApp::SaveAllModified() {
  CDocument* document = m_docTemplate ? m_docTemplate->GetDocument() : nullptr;
  return !document || document->SaveModified();
}

Outcome CWinApp::OnOpenRecentFile(unsigned index) {
  if (!m_recentFileList || index >= m_recentFileList->Entries().size()) return Failure::Cancelled();
  // A copy, not a reference: saving may change the list, and the path is needed again after that.
  const std::string path = m_recentFileList->Entries()[index];
  // Kept by the answer: nothing opens and the entry stays.
  if (!SaveAllModified()) return Failure::Cancelled();
  // An entry that no longer opens leaves the list (a save just now may have moved it).
  Failure failure = Failure::Cancelled();
  const bool opened = OpenDocumentFileAsked(path, &failure) != nullptr;
  if (!opened) {
    // The index given may no longer fit, so the entry is looked up by its path. If it has already
    // dropped off the list, nothing is removed.
    const std::vector<std::string>& entries = m_recentFileList->Entries();
    const auto found = std::find(entries.begin(), entries.end(), path);
    if (found != entries.end()) m_recentFileList->Remove(static_cast<size_t>(found - entries.begin()));
  }
  if (CFrameWnd* frame = GetFrame()) frame->UpdateRecentFileMenu();
  if (!opened) return failure;
  return Outcome();
}

void CWinApp::AddToRecentFileList(const std::string& path) {
  if (!m_recentFileList) return;
  m_recentFileList->Add(path);
  if (CFrameWnd* frame = GetFrame()) frame->UpdateRecentFileMenu();
}

void CWinApp::CloseAllDocuments() {
  // Must come before the close: GetFrame gets its answer from the template, and m_pMainWnd must
  // not keep pointing at a frame that goes with its document.
  if (m_pMainWnd && m_pMainWnd == GetFrame()) m_pMainWnd = nullptr;
  if (m_docTemplate) m_docTemplate->CloseAllDocuments();
}

Outcome CWinApp::CheckProfileReadable() const { return m_profile ? m_profile->CheckReadable() : Outcome(); }

CWinApp* AfxGetApp() { return CurrentApp(); }
