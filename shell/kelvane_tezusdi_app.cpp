#include "shell/kelvane_tezusdi_app.h"

#include <QGuiApplication>
#include <cstdlib>
#include <ctime>

#include "editor/kelvane_tezusdi_doc.h"
#include "editor/kelvane_tezusdi_view.h"
#include "editor/range_tags.h"
#include "engine/mpeg_work_file.h"
#include "framework/application.h"
#include "framework/error_report.h"
#include "res/app_info.h"
#include "res/command_ids.h"
#include "res/strings.h"
#include "shell/about_dialog.h"
#include "shell/main_frame.h"

CKelvane_tezusdiApp::CKelvane_tezusdiApp() {
  OnCommand(ID_APP_ABOUT, [this] { OnAppAbout(); });
  OnCommand(ID_FILE_NEW, [this] { OnFileNew(); });
  OnCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
}

int CKelvane_tezusdiApp::InitInstance() {
  BeginStartUpReports();
  // The working folder, before any working file is made there: without one nothing can open.
  std::string reason;
  if (!CMpegWorkFile::BeginRun(range_tag::kAll, &reason)) {
    AfxReportError(reason);
    return 0;
  }

  // The desktop matches the window to its desktop entry (name, icon) by this.
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kt_res::kAppId));
  SetRegistryKey("ostrel\\kelvane\\tezu\\sdi");
  LoadStdProfileSettings(kRecentFileCount);

  AddDocTemplate(std::make_unique<CSingleDocTemplate>(
      kt_res::kMainResource, [] { return std::make_unique<CKelvane_tezusdiDoc>(); },
      [] { return std::make_unique<CMainFrame>(); }, [] { return std::make_unique<CKelvane_tezusdiView>(); }));

  CCommandLineInfo cmdInfo;
  ParseCommandLine(cmdInfo);

  std::srand(static_cast<unsigned>(std::time(nullptr)));

  if (!ProcessShellCommand(cmdInfo)) {
    if (cmdInfo.m_nShellCommand == CCommandLineInfo::Invalid) {
      ReportUsage("usage: kelvane_tezusdi [FILE]", "使い方: kelvane_tezusdi [ファイル]");
    }
    return 0;
  }

  ShowMainWindow();
  // The file of the command line was opened before the window could show its summary.
  if (cmdInfo.m_nShellCommand == CCommandLineInfo::FileOpen) {
    const auto* document = static_cast<const CKelvane_tezusdiDoc*>(GetDocTemplate()->GetDocument());
    GetMainFrame()->SetMessageText(document->GetLoadSummary());
  }
  return 1;
}

int CKelvane_tezusdiApp::ExitInstance() {
  CMpegWorkFile::SweepTempFiles(range_tag::kAll);
  return QtWinApp::ExitInstance();
}

void CKelvane_tezusdiApp::OnAppAbout() {
  CAboutDlg aboutDlg(GetMainFrame());
  aboutDlg.DoModal();
}
