#include "framework/application.h"
#include "shell/win_app.h"

#include <unistd.h>

#include <QApplication>
#include <QSessionManager>

#include "framework/error_report.h"
#include "framework/long_work.h"
#include "framework/message_box.h"
#include "framework/message_catalogue.h"
#include "res/command_ids.h"
#include "shell/dialogs.h"
#include "shell/main_frame.h"

// The window's messages are Japanese throughout, its reasons included, like the rest of it.
QtWinApp::QtWinApp()
    : m_previousWindowTexts(SetWindowTexts(true)), m_previousWorkRunner(SetLongWorkRunner(&m_workRunner)) {
  InstallQtMessageBoxes();
  OnCommand(ID_APP_EXIT, [this] {
    if (CMainFrame* frame = GetMainFrame()) frame->close();
  });
}

QtWinApp::~QtWinApp() {
  CloseAllDocuments();
  SetMessageBoxHandler(nullptr);
  DropBoxReporter();
  SetWindowTexts(m_previousWindowTexts);
  SetLongWorkRunner(m_previousWorkRunner);
}

void QtWinApp::DropBoxReporter() {
  if (!m_boxReporter) return;
  // SetErrorReporter returns the one in force, so the slot is emptied to see whose it was and
  // refilled when it is not ours.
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
  const JapaneseQt japanese;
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

namespace {
class QtSessionEnd : public SessionEnd {
 public:
  explicit QtSessionEnd(QSessionManager& manager) : m_manager(manager) {}
  bool AllowsInteraction() override { return m_manager.allowsInteraction(); }
  void Release() override { m_manager.release(); }
  void Cancel() override { m_manager.cancel(); }

 private:
  QSessionManager& m_manager;
};
}  // namespace

void QtWinApp::OnCommitDataRequest(SessionEnd& session) {
  CMainFrame* frame = GetMainFrame();
  CDocument* document = GetDocTemplate() ? GetDocTemplate()->GetDocument() : nullptr;
  if (!frame || !document) return;
  // A save or an import runs: a question now could not be answered by a save, and the quit that
  // follows would stop the work. The end waits; asked again once the work is done, it asks as
  // usual. Where nobody may be asked, the quit stops the work and the session ends.
  if (IsLongWorkRunning() && session.AllowsInteraction()) {
    session.Release();
    session.Cancel();
    return;
  }
  if (document->IsModified() && session.AllowsInteraction()) {
    const bool goOn = SaveAllModified();
    session.Release();
    if (!goOn) {
      session.Cancel();
      return;
    }
  }
  // The session manager ends the program next by closing its window: the answer was given (or
  // nobody may be asked now).
  frame->AgreeToClose();
}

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
  // Direct: the session manager waits for the answer.
  QObject::connect(
      qApp, &QGuiApplication::commitDataRequest, frame,
      [this](QSessionManager& manager) {
        QtSessionEnd session(manager);
        OnCommitDataRequest(session);
      },
      Qt::DirectConnection);
  DropBoxReporter();
  m_boxReporter = std::make_unique<MessageBoxReporter>();
  SetErrorReporter(m_boxReporter.get());
}

void QtWinApp::ReportUsage(const std::string& usage, const std::string& boxText) {
  ReportToStandardError(usage);
  if (!::isatty(STDERR_FILENO)) ShowStartUpErrorBox(boxText);
}
