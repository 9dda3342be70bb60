#include "framework/application.h"
#include "shell/win_app.h"

#include <unistd.h>

#include <QApplication>

#include "editor/command_ids.h"
#include "framework/error_report.h"
#include "shell/dialogs.h"
#include "shell/main_frame.h"

// The window's messages are Japanese throughout, its reasons included, like the rest of it.
QtWinApp::QtWinApp()
    : m_previousWindowTexts(SetWindowTexts(true)), m_previousWorkRunner(SetLongWorkRunner(&m_workRunner)) {
  OnCommand(ID_APP_EXIT, [this] {
    if (CMainFrame* frame = GetMainFrame()) frame->close();
  });
}

QtWinApp::~QtWinApp() {
  CloseAllDocuments();
  DropBoxReporter();
  SetWindowTexts(m_previousWindowTexts);
  SetLongWorkRunner(m_previousWorkRunner);
}

void QtWinApp::DropBoxReporter() {
  if (!m_boxReporter) return;
  ErrorReporter* current = SetErrorReporter(nullptr);
  if (current != m_boxReporter.get()) SetErrorReporter(current);  // somebody else's: leave it
  m_boxReporter.reset();
}

int QtWinApp::ExitInstance() {
  DropBoxReporter();
  return CWinApp::ExitInstance();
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

void QtWinApp::DoWaitCursor(int code) {
  if (code > 0) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (code < 0 && QApplication::overrideCursor()) {
    QApplication::restoreOverrideCursor();
  }
}

// The template makes its frames as CMainFrame.
CMainFrame* QtWinApp::GetMainFrame() const { return static_cast<CMainFrame*>(GetFrame()); }

void QtWinApp::BeginStartUpReports() {
  DropBoxReporter();
  m_boxReporter = std::make_unique<StartUpReporter>();
  SetErrorReporter(m_boxReporter.get());
}

void QtWinApp::ShowMainWindow() {
  CMainFrame* frame = GetMainFrame();
  if (!frame) return;
  frame->show();
  frame->repaint();
  DropBoxReporter();
  m_boxReporter = std::make_unique<MessageBoxReporter>();
  SetErrorReporter(m_boxReporter.get());
}

void QtWinApp::ReportUsage(const std::string& usage) {
  ReportToStandardError(usage);
  if (!::isatty(STDERR_FILENO)) ShowStartUpErrorBox(usage);
}
