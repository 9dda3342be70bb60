// The framework's application on Qt: the run with its event loop, the error boxes once the
// window shows, and Exit. The document flow is the framework's (CWinApp).
#pragma once

#include <memory>
#include <string>

#include "framework/application.h"
#include "framework/docview.h"
#include "framework/error_report.h"
#include "shell/long_work_runner.h"

class CMainFrame;

// The desktop's session manager as the end of the session offers it to the program (Qt's
// QSessionManager in the window; a stand-in in tests).
class SessionEnd {
 public:
  virtual ~SessionEnd() = default;
  // Asks for permission to ask the user; false: nobody may be asked now.
  virtual bool AllowsInteraction() = 0;
  // The asking is over.
  virtual void Release() = 0;
  // The session is not to end.
  virtual void Cancel() = 0;
};

class QtWinApp : public CWinApp {
 public:
  QtWinApp();
  ~QtWinApp() override;

  int ExitInstance() override;  // drops the error boxes, writes the recent-file list; 0
  // InitInstance, the event loop while the window is open, ExitInstance, with Qt's Japanese
  // texts and Qt's own file dialogs throughout. The exit code: that of ExitInstance, or 1 when
  // start-up failed.
  int Run(int argc, char** argv);

  CMainFrame* GetMainFrame() const;
  // The override cursor: Qt's wait cursor over every window of the program.
  void DoWaitCursor(int code) override;
  // The session manager's request before the desktop's session ends (logout, shutdown): a
  // modified document asks as before Exit. Cancel, or a save that failed, cancels the end of the
  // session; otherwise the window then closes without asking again.
  void OnCommitDataRequest(SessionEnd& session);

 protected:
  // Until the main window shows, each error goes to standard error and into an error box.
  void BeginStartUpReports();
  // Shows the main window and paints it; from now on error boxes show over it, and the end of the
  // session asks about a modified document.
  void ShowMainWindow();
  // The usage on standard error, and in a box too, in the window's Japanese (boxText), where
  // nobody may read that (not a terminal).
  static void ReportUsage(const std::string& usage, const std::string& boxText);

 private:
  void DropBoxReporter();

  std::unique_ptr<ErrorReporter> m_boxReporter;
  bool m_previousWindowTexts;  // restored when the application goes
  // Saves and imports run their copies through it while the application lives.
  QtLongWorkRunner m_workRunner;
  LongWorkRunner* m_previousWorkRunner;
};
