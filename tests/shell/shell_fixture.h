// A private world for one shell test: the Qt application, a throw-away settings folder, a
// program directory of its own, answered error boxes and file dialogs, and the application
// object started and stopped as the program does.
#pragma once

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editor/kelvane_tezusdi_doc.h"
#include "editor/kelvane_tezusdi_view.h"
#include "framework/file_dialog.h"
#include "framework/message_box.h"
#include "shell/dialogs.h"
#include "shell/kelvane_tezusdi_app.h"
#include "shell/main_frame.h"
#include "shell/qt_test_app.h"
#include "support/test_files.h"

namespace kt_test {

// Answers each file dialog with the next queued path; cancels when none is left.
class QueuedDialog : public CFileDialog {
 public:
  explicit QueuedDialog(std::deque<std::string>& answers) : m_answers(answers) {}
  int DoModal() override {
    if (m_answers.empty()) return IDCANCEL;
    m_path = m_answers.front();
    m_answers.pop_front();
    return IDOK;
  }
  std::string GetPathName() const override { return m_path; }

 private:
  std::deque<std::string>& m_answers;
  std::string m_path;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    m_previousConfig = previous ? previous : "";
    m_hadConfig = previous != nullptr;
    ::setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1);
    SetErrorBoxHookForTesting([this](const std::string& message) { m_boxes.push_back(message); });
    // Each question box gets the next queued answer; No (go on, as before anything asked) when
    // none is left.
    SetQuestionBoxHookForTesting([this](const std::string& question) {
      m_questions.push_back(question);
      if (m_questionAnswers.empty()) return IDNO;
      const int answer = m_questionAnswers.front();
      m_questionAnswers.pop_front();
      return answer;
    });
    SetFileDialogFactory([this](bool openDialog, unsigned) -> std::unique_ptr<CFileDialog> {
      m_dialogKinds.push_back(openDialog);
      return std::make_unique<QueuedDialog>(m_dialogAnswers);
    });
  }

  void TearDown() override {
    Stop();
    SetFileDialogFactory(nullptr);
    SetErrorBoxHookForTesting(nullptr);
    SetQuestionBoxHookForTesting(nullptr);
    if (m_hadConfig) {
      ::setenv("XDG_CONFIG_HOME", m_previousConfig.c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }

  // Start-up with these arguments; the result of InitInstance.
  int Start(std::vector<std::string> arguments = {}) {
    m_app = std::make_unique<CKelvane_tezusdiApp>();
    m_app->SetCommandLine(std::move(arguments));
    int result = m_app->InitInstance();
    QApplication::processEvents();
    return result;
  }

  // Shutdown as after the window closed: the window goes, then ExitInstance.
  int Stop() {
    if (!m_app) return 0;
    m_app->CloseAllDocuments();
    int code = m_app->ExitInstance();
    m_app.reset();
    return code;
  }

  // Runs the event loop until something ends it: its exit code, or -1 when limitMs went by first
  // (so a loop nothing ends never hangs the suite).
  static int RunEventLoop(int limitMs = 5000) {
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&timedOut] {
      timedOut = true;
      QCoreApplication::exit(-1);
    });
    guard.start(limitMs);
    const int code = QCoreApplication::exec();
    return timedOut ? -1 : code;
  }

  CMainFrame* Frame() const { return m_app ? m_app->GetMainFrame() : nullptr; }
  CKelvane_tezusdiView* View() const {
    return Frame() ? Frame()->GetEditorView() : nullptr;
  }
  // The application's document (its template makes this kind).
  const CKelvane_tezusdiDoc* Document() const {
    return m_app ? static_cast<const CKelvane_tezusdiDoc*>(m_app->GetDocTemplate()->GetDocument()) : nullptr;
  }

  // The drop-down menu whose title is given.
  QMenu* Menu(const char* title) const {
    for (QAction* action : Frame()->menuBar()->actions()) {
      if (action->menu() && action->text() == QString::fromUtf8(title)) return action->menu();
    }
    ADD_FAILURE() << "no menu " << title;
    return nullptr;
  }

  // A real MP3 of two seconds at 128 kbit/s; empty when lame is missing.
  static std::string Sample() { return LameMp3({"-b", "128"}); }

  TempDir m_config;
  ProgramDirScope m_programDir;
  std::unique_ptr<CKelvane_tezusdiApp> m_app;
  std::vector<std::string> m_boxes;
  std::vector<std::string> m_questions;
  std::deque<int> m_questionAnswers;
  std::deque<std::string> m_dialogAnswers;
  std::vector<bool> m_dialogKinds;

 private:
  std::string m_previousConfig;
  bool m_hadConfig = false;
};

}  // namespace kt_test
