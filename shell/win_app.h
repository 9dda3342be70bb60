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

class QtWinApp : public CWinApp {
 public:
  QtWinApp();
  ~QtWinApp() override;

  int ExitInstance() override;  // drops the error boxes, writes the recent-file list; 0
  // InitInstance, the event loop while the window is open, ExitInstance. The exit code: that of
  // ExitInstance, or 1 when start-up failed.
  int Run(int argc, char** argv);

  CMainFrame* GetMainFrame() const;
  // The override cursor: Qt's wait cursor over every window of the program.
  void DoWaitCursor(int code) override;

 protected:
  // Until the main window shows, each error goes to standard error and into an error box.
  void BeginStartUpReports();
  // Shows the main window and paints it; from now on error boxes show over it.
  void ShowMainWindow();
  // The usage on standard error, and in a box too where nobody may read that (not a terminal).
  static void ReportUsage(const std::string& usage);

 private:
  void DropBoxReporter();

  std::unique_ptr<ErrorReporter> m_boxReporter;
  bool m_previousWindowTexts;  // restored when the application goes
  // Saves and imports run their copies through it while the application lives.
  QtLongWorkRunner m_workRunner;
  LongWorkRunner* m_previousWorkRunner;
};
