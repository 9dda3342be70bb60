#include "shell/win_app.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <filesystem>

#include "editor/command_ids.h"
#include "editor/kelvane_tezusdi_view.h"
#include "framework/file_dialog.h"
#include "framework/keyfile_profile.h"
#include "framework/path.h"
#include "shell/dialogs.h"
#include "shell/main_frame.h"
#include "shell/view_widget.h"

namespace {
// A file that exists and may not be written: no write permission for us, or none for anybody
// (which the superuser would otherwise ignore).
bool IsReadOnlyFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return ::access(path.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0;
}
}  // namespace

CDocumentCommands::CDocumentCommands(QtWinApp& app) : m_app(app) {
  OnCommand(ID_FILE_SAVE, [this] {
    CDocument* document = m_app.GetDocTemplate()->GetDocument();
    const std::string path = document->GetPathName();
    DoSave(&path);
  });
  OnCommand(ID_FILE_SAVE_AS, [this] { DoSave(nullptr); });
}

bool CDocumentCommands::DoSave(const std::string* path) {
  CDocument* document = m_app.GetDocTemplate()->GetDocument();
  std::string target = path ? *path : std::string();
  if (target.empty() || IsReadOnlyFile(target)) {
    auto dialog = CreateFileDialog(false, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    if (auto* qtDialog = dynamic_cast<QtFileDialog*>(dialog.get())) {
      qtDialog->SetFileName(document->GetPathName().empty() ? document->GetTitle() : document->GetPathName());
    }
    if (dialog->DoModal() != IDOK) return false;
    target = AbsolutePath(dialog->GetPathName());
  }
  // A refusal has been reported by the document, naming the file.
  if (!document->OnSaveDocument(target)) return false;
  document->SetPathName(target);
  m_app.AddToRecentFileList(target);
  return true;
}

CSingleDocTemplate::CSingleDocTemplate(unsigned resourceId, DocumentFactory document, FrameFactory frame,
                                       ViewFactory view)
    : m_resourceId(resourceId), m_newDocument(std::move(document)), m_newFrame(std::move(frame)), m_newView(std::move(view)) {}

CSingleDocTemplate::~CSingleDocTemplate() { CloseAllDocuments(); }

void CSingleDocTemplate::CloseAllDocuments() {
  // The frame (with the view) goes first: its command chain names the document.
  m_frame.reset();
  m_document.reset();
  m_documentCommands.reset();
}

CDocument* CSingleDocTemplate::OpenDocumentFile(const std::string* path, QtWinApp& app) {
  bool createdDocument = false;
  if (!m_document) {
    m_document = m_newDocument();
    m_documentCommands = std::make_unique<CDocumentCommands>(app);
    createdDocument = true;
  }
  bool createdFrame = false;
  if (!m_frame) {
    std::unique_ptr<CMainFrame> frame = m_newFrame();
    CCreateContext context;
    context.m_pCurrentDoc = m_document.get();
    context.m_pNewView = m_newView();
    if (!frame->LoadFrame(m_resourceId, context)) {
      frame.reset();
      if (createdDocument) {
        m_document.reset();
        m_documentCommands.reset();
      }
      return nullptr;
    }
    frame->SetCommandChain({frame->GetActiveView(), m_document.get(), m_documentCommands.get(), frame.get(), &app});
    frame->SetRecentFileList(app.GetRecentFileList());
    m_frame = std::move(frame);
    createdFrame = true;
  }

  int opened = path ? m_document->OnOpenDocument(*path) : m_document->OnNewDocument();
  if (!opened) {
    // The user has been told why; a frame made for this document does not stay.
    if (createdFrame) {
      m_frame.reset();
      if (createdDocument) {
        m_document.reset();
        m_documentCommands.reset();
      }
    }
    return nullptr;
  }
  if (path) {
    m_document->SetPathName(*path);
    app.AddToRecentFileList(*path);
  }
  // The frame's first update: it becomes the main window, the view is drawn anew.
  if (!app.m_pMainWnd) app.m_pMainWnd = m_frame.get();
  if (CView* view = m_frame->GetActiveView()) view->InvalidateRect(nullptr, true);
  m_frame->OnUpdateFrameTitle();
  m_frame->UpdateRecentFileMenu();
  m_frame->UpdateCommands();
  return m_document.get();
}

// The window's messages are Japanese throughout, its reasons included, like the rest of it.
QtWinApp::QtWinApp() : m_previousWindowTexts(SetWindowTexts(true)) {
  OnCommand(ID_APP_EXIT, [this] {
    if (CMainFrame* frame = GetMainFrame()) frame->close();
  });
  for (unsigned i = 0; i < kRecentFileCount; ++i) {
    OnCommand(ID_FILE_MRU_FILE1 + i, [this, i] { OnOpenRecentFile(i); });
    OnUpdateCommandUI(ID_FILE_MRU_FILE1 + i, [this, i](CCmdUI* ui) {
      ui->Enable(m_recentFileList && i < m_recentFileList->Entries().size());
    });
  }
}

QtWinApp::~QtWinApp() {
  CloseAllDocuments();
  DropBoxReporter();
  SetWindowTexts(m_previousWindowTexts);
}

void QtWinApp::DropBoxReporter() {
  if (!m_boxReporter) return;
  ErrorReporter* current = SetErrorReporter(nullptr);
  if (current != m_boxReporter.get()) SetErrorReporter(current);  // somebody else's: leave it
  m_boxReporter.reset();
}

int QtWinApp::ExitInstance() {
  DropBoxReporter();
  if (m_recentFileList) m_recentFileList->WriteList();
  return 0;
}

int QtWinApp::Run(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  SetCommandLine(std::move(arguments));
  InstallQtFileDialogs();
  if (!InitInstance()) {
    CloseAllDocuments();
    ExitInstance();
    return 1;
  }
  QApplication::exec();
  CloseAllDocuments();
  return ExitInstance();
}

void QtWinApp::SetRegistryKey(const std::string&) {
  // The key names the settings folder, SettingsFolder(); the player values are in its key file.
  SetProfileStore(std::make_shared<KeyFileProfile>(KeyFileProfile::DefaultPath()));
}

void QtWinApp::LoadStdProfileSettings(unsigned recentFiles) {
  m_recentFileList = std::make_unique<CRecentFileList>(CRecentFileList::DefaultStorePath(), recentFiles);
  m_recentFileList->ReadList();
}

void QtWinApp::AddDocTemplate(std::unique_ptr<CSingleDocTemplate> docTemplate) { m_docTemplate = std::move(docTemplate); }

void QtWinApp::ParseCommandLine(CCommandLineInfo& info) const {
  if (m_arguments.empty()) {
    info.m_nShellCommand = CCommandLineInfo::FileNew;
  } else if (m_arguments.size() == 1) {
    info.m_nShellCommand = CCommandLineInfo::FileOpen;
    info.m_strFileName = AbsolutePath(m_arguments[0]);
  } else {
    info.m_nShellCommand = CCommandLineInfo::Invalid;
  }
}

bool QtWinApp::ProcessShellCommand(const CCommandLineInfo& info) {
  switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
      OnFileNew();
      return GetMainFrame() != nullptr;
    case CCommandLineInfo::FileOpen:
      return OpenDocumentFile(info.m_strFileName) != nullptr;
    case CCommandLineInfo::Invalid:
      break;
  }
  std::fputs("usage: kelvane_tezusdi [FILE]\n", stderr);
  return false;
}

void QtWinApp::OnFileNew() {
  if (m_docTemplate) m_docTemplate->OpenDocumentFile(nullptr, *this);
}

void QtWinApp::OnFileOpen() {
  auto dialog = CreateFileDialog(true, OFN_HIDEREADONLY);
  if (dialog->DoModal() != IDOK) return;
  OpenDocumentFile(AbsolutePath(dialog->GetPathName()));
}

CDocument* QtWinApp::OpenDocumentFile(const std::string& path) {
  return m_docTemplate ? m_docTemplate->OpenDocumentFile(&path, *this) : nullptr;
}

void QtWinApp::OnOpenRecentFile(unsigned index) {
  if (!m_recentFileList || index >= m_recentFileList->Entries().size()) return;
  const std::string path = m_recentFileList->Entries()[index];
  // An entry that no longer opens leaves the list.
  if (!OpenDocumentFile(path)) m_recentFileList->Remove(index);
  if (CMainFrame* frame = GetMainFrame()) frame->UpdateRecentFileMenu();
}

void QtWinApp::AddToRecentFileList(const std::string& path) {
  if (!m_recentFileList) return;
  m_recentFileList->Add(path);
  if (CMainFrame* frame = GetMainFrame()) frame->UpdateRecentFileMenu();
}

void QtWinApp::CloseAllDocuments() {
  if (m_pMainWnd && m_pMainWnd == GetMainFrame()) m_pMainWnd = nullptr;
  if (m_docTemplate) m_docTemplate->CloseAllDocuments();
}

CMainFrame* QtWinApp::GetMainFrame() const { return m_docTemplate ? m_docTemplate->GetFrame() : nullptr; }

void QtWinApp::ShowMainWindow() {
  CMainFrame* frame = GetMainFrame();
  if (!frame) return;
  frame->show();
  frame->repaint();
  m_boxReporter = std::make_unique<MessageBoxReporter>();
  SetErrorReporter(m_boxReporter.get());
}
