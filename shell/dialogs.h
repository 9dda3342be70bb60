// The framework's boxes and file dialogs on Qt: the error box, and the open and save dialogs.
#pragma once

#include <QLocale>
#include <QString>
#include <QTranslator>
#include <functional>
#include <memory>
#include <string>

#include "framework/error_report.h"
#include "framework/file_dialog.h"

class QWidget;

// The error box over the active window, modal (or the test seams below answer it).
void ShowErrorBox(const std::string& message);

// Shows each reported error in the error box.
class MessageBoxReporter : public ErrorReporter {
 public:
  void ReportError(const std::string& message) override;
};

// The same before the window shows; none without a screen (no test seam set), where nobody
// could answer it.
void ShowStartUpErrorBox(const std::string& message);

// Start-up's reports, before the window shows: the line on standard error as ever, and the box,
// so that a start from a file manager or the desktop entry shows why nothing opened.
class StartUpReporter : public ErrorReporter {
 public:
  void ReportError(const std::string& message) override;
};

// Test seam: while set, every error box is answered by the hook instead of being shown.
using ErrorBoxHook = std::function<void(const std::string& message)>;
void SetErrorBoxHookForTesting(ErrorBoxHook hook);
// The same for a whole program under test: with KT_ERROR_BOX_LOG naming a file, each box's text
// is added to that file as a line instead of being shown.
inline constexpr const char* kErrorBoxLogVariable = "KT_ERROR_BOX_LOG";

// The framework's question box (AfxMessageBox) on QMessageBox: the question, はい / いいえ /
// キャンセル, over the active window; the answer IDYES, IDNO or IDCANCEL (also for a box closed
// without a button). Tests answer it through the hook below; with KT_ERROR_BOX_LOG set its text is
// added to that file and the answer is IDNO, so that a program under test never waits.
int ShowQuestionBox(const std::string& question);
// Test seam: while set, every question box is answered by the hook instead of being shown.
using QuestionBoxHook = std::function<int(const std::string& question)>;
void SetQuestionBoxHookForTesting(QuestionBoxHook hook);
// Makes ShowQuestionBox the framework's question box; QtWinApp does it for its lifetime.
void InstallQtMessageBoxes();

// Qt in Japanese, like the rest of the window, whatever the user's locale, for as long as it
// lives: Qt's own texts (the buttons and labels of its dialogs and boxes) from Qt's Japanese
// translation, and Japanese as Qt's default locale, in which the file dialogs name the types of
// files and write their dates.
class JapaneseQt {
 public:
  JapaneseQt();
  ~JapaneseQt();
  JapaneseQt(const JapaneseQt&) = delete;
  JapaneseQt& operator=(const JapaneseQt&) = delete;

 private:
  QTranslator m_texts;
  QLocale m_previousLocale;
};

// A file dialog on QFileDialog: all files, no default extension; the save dialog asks before it
// replaces a file. Always Qt's own dialog, never the desktop's, so that it speaks Japanese like
// the window wherever it runs; titled with the dialog's title, else Qt's own.
class QtFileDialog : public CFileDialog {
 public:
  QtFileDialog(bool openDialog, unsigned flags);
  int DoModal() override;
  std::string GetPathName() const override { return m_path; }

 private:
  bool m_open;
  unsigned m_flags;
  std::string m_path;
};

// Makes every file dialog of the program a QtFileDialog.
void InstallQtFileDialogs();
