// Start-up, shutdown and the document flow of the desktop program.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLabel>
#include <algorithm>
#include <cstdio>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "engine/mpeg_work_file.h"
#include "framework/application.h"
#include "framework/file.h"
#include "framework/keyfile_profile.h"
#include "framework/message_catalogue.h"
#include "framework/recent_file_list.h"
#include "res/command_ids.h"
#include "shell/about_dialog.h"
#include "shell_fixture.h"
#include "support/cli_runner.h"
#include "support/work_data.h"

namespace {

using kt_test::Bytes;
using kt_test::ReadFile;
using kt_test::ShellTest;
namespace fs = std::filesystem;

// Drives the desktop program through its main window: tests start it in this process or as a
// child, give it commands, and then check the title, the message pane, the boxes and the files on
// disk. Paths pushed to m_dialogAnswers stand for what the user picks, so they are queued before
// ExecuteCommand; m_dialogKinds and m_boxes record the dialogs and messages that came up. Frame(),
// View() and Document() are reached after a Start() that returned 1. Tests built on the MP3 sample
// skip when its path comes back empty.
QString U(const std::string& text) { return QString::fromUtf8(text); }

// Asks Qt for the top-level widgets instead of asking Frame(), which is null after a refused
// start. A visible window of any kind counts.
bool AnyWindowShown() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible()) return true;
  }
  return false;
}

class AppTest : public ShellTest {
 protected:
  // A copy of the sample in a folder of its own, so it may be saved over.
  std::string SampleCopy(const std::string& name = "tone.mp3") {
    const std::string sample = Sample();
    // The empty path is handed on as the sign that there is no sample; callers test for it and
    // skip before they start the program.
    if (sample.empty()) return sample;
    const std::string copy = m_files / name;
    kt_test::WriteFile(copy, ReadFile(sample));
    return copy;
  }
  // Joins head, data and tail in the order they have in a saved file, so the result can be
  // compared directly with one. It needs a started program, because the work file is reached
  // through the view's session.
  Bytes WorkingFiles() const {
    CMpegWorkFile& work = View()->Session().Work();
    return kt_test::Concat({ReadFile(work.m_headPath), kt_test::DataBytesOf(work), ReadFile(work.m_tailPath)});
  }
  // What is left in the working folder.
  std::vector<std::string> LeftInProgramDir() const { return m_programDir.Entries(); }
  // Kept apart from m_programDir, so a test can demand that the working folder ends up empty while
  // its own inputs still exist.
  kt_test::TempDir m_files;
};

TEST_F(AppTest, WithoutArgumentsAnEmptyUntitledDocument) {
  // Start() gives 1 when the program came up and 0 when it refused, the reverse of an exit code;
  // Stop() does give an exit code, with 0 for a good end.
  ASSERT_EQ(Start(), 1);
  EXPECT_TRUE(Frame()->isVisible());
  EXPECT_EQ(Frame()->windowTitle(), U("無題 - kelvane_tezusdi"));
  EXPECT_FALSE(View()->Session().IsFileLoaded());
  EXPECT_EQ(Frame()->GetMessagePane()->text(), U("ﾚﾃﾞｨ"));
  EXPECT_EQ(AfxGetThread()->GetMainWnd(), Frame());
  EXPECT_EQ(Frame()->GetActiveView(), View());
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(AppTest, AFileOnTheCommandLineIsOpenedAndItsSummaryShown) {
  const std::string file = SampleCopy();
  if (file.empty()) GTEST_SKIP() << "lame is missing";
  ASSERT_EQ(Start({file}), 1);
  ASSERT_TRUE(View()->Session().IsFileLoaded());
  EXPECT_EQ(Frame()->windowTitle(), U("tone.mp3 - kelvane_tezusdi"));
  const QString summary = Frame()->GetMessagePane()->text();
  EXPECT_EQ(summary, U(Document()->GetLoadSummary()));
  // Only the two ends of the summary are pinned here; the rest of the time and what stands before
  // the bit rate are left open.
  EXPECT_TRUE(summary.startsWith("tone.mp3 | 00:0")) << summary.toStdString();
  EXPECT_TRUE(summary.endsWith(" | 128bps | 44100bit | #")) << summary.toStdString();
  EXPECT_EQ(m_app->GetDocTemplate()->GetDocument()->GetPathName(), file);
}

TEST_F(AppTest, ARelativePathOnTheCommandLineIsMadeAbsolute) {
  const std::string file = SampleCopy();
  if (file.empty()) GTEST_SKIP() << "lame is missing";
  // With a null buffer getcwd allocates one that fits, which is why it is released with free()
  // below. The path has to be taken before chdir, since the working directory belongs to the whole
  // test process.
  char* here = ::getcwd(nullptr, 0);
  ASSERT_EQ(::mkdir((m_files / "sub").c_str(), 0755), 0);
  ASSERT_EQ(::chdir(m_files.path().c_str()), 0);
  // The result is kept and asserted only after the way back: an ASSERT here would return at once
  // and leave later tests running inside a deleted folder.
  int started = Start({"./sub/../tone.mp3"});
  ASSERT_EQ(::chdir(here), 0);
  std::free(here);
  ASSERT_EQ(started, 1);
  // The leading "./" is dropped but "sub/.." stays as typed, so the expected path is the folder
  // plus "/sub/../tone.mp3". The system walks through "sub" to resolve it, hence the mkdir above.
  EXPECT_EQ(m_app->GetDocTemplate()->GetDocument()->GetPathName(), m_files / "sub/../tone.mp3");
  EXPECT_EQ(m_app->GetDocTemplate()->GetDocument()->GetTitle(), "tone.mp3");
}

TEST_F(AppTest, AMissingFileOnTheCommandLineEndsTheStartWithoutAWindow) {
  const std::string missing = m_files / "missing.mp3";
  // A working file of an earlier run: the sweep at the end takes it too.
  kt_test::WriteFile(m_programDir / "~old.mp3.thd", {1, 2, 3});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Start({missing}), 0);
  const std::string stderrText = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(AnyWindowShown());
  EXPECT_EQ(Frame(), nullptr) << "the frame made for the file is gone";
  EXPECT_NE(stderrText.find(missing), std::string::npos) << stderrText;
  EXPECT_NE(stderrText.find("No such file or directory"), std::string::npos) << stderrText;
  // Comparing the whole list also proves that there was exactly one box.
  EXPECT_EQ(m_boxes, std::vector<std::string>{CannotOpenMessage(missing, "No such file or directory")})
      << "the box tells a user started from the desktop why nothing opened";
  // The sweep belongs to the shutdown, so Stop() has to run before the folder is listed.
  Stop();
  // The text after << is evaluated only when the check fails, so front() is not reached on an
  // empty list.
  EXPECT_TRUE(LeftInProgramDir().empty()) << LeftInProgramDir().front();
}

// Standard error on a file or on a terminal for the test's lifetime.
class StandardErrorScope {
 public:
  // Works on the descriptor rather than the stream, so output written past stdio is redirected
  // too. The duplicate taken first is what the destructor goes back to.
  StandardErrorScope(bool terminal, const std::string& file) : m_saved(::dup(STDERR_FILENO)) {
    // Text still held by stdio belongs to the old target and has to leave before the descriptor
    // changes.
    std::fflush(stderr);
    int target = -1;
    if (terminal) {
      // O_NOCTTY keeps the pseudo-terminal from becoming this process's controlling terminal. The
      // master stays open in m_master for the whole scope, because writes to the other side fail
      // once it is closed.
      m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
      // The order is fixed: the other side cannot be opened until the master has been granted and
      // unlocked. If a step fails, target stays -1.
      if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0) {
        target = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
      }
    } else {
      target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    // With no target, dup2 is not tried: standard error stays where it was and ok() says false.
    m_ok = target >= 0 && ::dup2(target, STDERR_FILENO) >= 0;
    // STDERR_FILENO now refers to the same open file, so this extra descriptor is no longer
    // needed.
    if (target >= 0) ::close(target);
  }
  // Flushes first, so buffered text still goes to the temporary target, and closes the master only
  // after standard error has left the terminal.
  ~StandardErrorScope() {
    std::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
    if (m_master >= 0) ::close(m_master);
  }
  bool ok() const { return m_ok; }

 private:
  int m_saved;
  int m_master = -1;
  bool m_ok = false;
};

// The two flags are opposites in both cases: the box is expected where standard error is not a
// terminal.
struct UsageCase {
  const char* name;
  bool terminal;
  bool box;
};

class UsageTest : public AppTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTest, MoreThanOneArgumentIsRefusedWithTheUsage) {
  bool started = true;
  {
    // The inner block ends the redirection before the checks, so the file is complete when it is
    // read and standard error is back in place. The skip below also runs the destructor.
    StandardErrorScope standardError(GetParam().terminal, m_files / "stderr.txt");
    if (!standardError.ok()) GTEST_SKIP() << "cannot redirect standard error here";
    started = Start({"a.mp3", "b.mp3"}) != 0;
  }
  EXPECT_FALSE(started);
  EXPECT_FALSE(AnyWindowShown());
  // What reached the terminal is not read back; for that case the test checks only that the start
  // was refused without a window or a box.
  if (!GetParam().terminal) {
    const Bytes text = ReadFile(m_files / "stderr.txt");
    EXPECT_EQ(std::string(text.begin(), text.end()), "usage: kelvane_tezusdi [FILE]\n");
  }
  EXPECT_EQ(m_boxes, GetParam().box ? std::vector<std::string>{"使い方: kelvane_tezusdi [ファイル]"}
                                    : std::vector<std::string>{});
}

// The case names become part of the test names, where gtest allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(StandardError, UsageTest,
                         ::testing::Values(UsageCase{"OnAFileAlsoInABox", false, true},
                                           UsageCase{"OnATerminalOnlyThere", true, false}),
                         [](const ::testing::TestParamInfo<UsageCase>& usage) { return usage.param.name; });

// The program itself, run from a folder of its own: the exit code, the one line, nothing left.
TEST_F(AppTest, TheProgramExitsNonZeroOnAMissingFileAndLeavesNothing) {
  kt_test::TempDir runDir;
  const std::string program = runDir / "kelvane_tezusdi";
  // The program puts its working files beside itself, so a copy in an empty folder shows exactly
  // what a run leaves behind.
  fs::copy_file(std::string(KT_BIN_DIR) + "/kelvane_tezusdi", program);
  kt_test::MarkAsBuildTree(runDir.path());
  const std::string errors = m_files / "stderr.txt";
  const std::string missing = m_files / "missing.mp3";
  const std::string boxes = m_files / "boxes.txt";
  // The words after the script become $0 to $3: program, missing file, error file, box log. Passed
  // this way and quoted in the script, paths with spaces or special characters need no escaping.
  // The offscreen platform needs no display.
  int status = kt_test::RunCommand({"sh", "-c", "QT_QPA_PLATFORM=offscreen KT_ERROR_BOX_LOG=\"$3\" \"$0\" \"$1\" 2>\"$2\"",
                                    program, missing, errors, boxes});
  // As a process, the refused start that gives 0 from Start() ends with exit code 1.
  EXPECT_EQ(status, 1);
  const Bytes text = ReadFile(errors);
  const std::string message(text.begin(), text.end());
  EXPECT_NE(message.find(missing + " を開けません: No such file or directory"), std::string::npos) << message;
  const Bytes boxText = ReadFile(boxes);
  EXPECT_EQ(std::string(boxText.begin(), boxText.end()), CannotOpenMessage(missing, "No such file or directory") + "\n")
      << "the same reason in the error box";
  const std::vector<std::string> left = kt_test::EntriesBesideProgram(runDir.path());
  EXPECT_EQ(left, std::vector<std::string>{"kelvane_tezusdi"});
}

// Told to stop (logout, kill), the program still ends as when its window closes: swept.
TEST_F(AppTest, TheProgramSweepsItsWorkingFilesWhenTerminated) {
  const std::string file = SampleCopy();
  if (file.empty()) GTEST_SKIP() << "lame is missing";
  kt_test::TempDir runDir;
  const std::string program = runDir / "kelvane_tezusdi";
  fs::copy_file(std::string(KT_BIN_DIR) + "/kelvane_tezusdi", program);
  kt_test::MarkAsBuildTree(runDir.path());
  // Forks directly because the test needs the child's pid for the signal. If execl fails,
  // _exit(127) ends the child without the exit handlers inherited from the test process, and the
  // exit code check below reports it.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl(program.c_str(), program.c_str(), file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The working files show that the start-up open is done.
  const std::string head = runDir / "~tone.mp3.thd";
  // Polls every 10 ms, at most 3000 times, so it waits about 30 seconds before giving up and goes
  // on as soon as the file appears.
  for (int i = 0; i < 3000 && !kt_test::FileExists(head); ++i) ::usleep(10000);
  // An EXPECT and not an ASSERT, so that the child is still signalled and waited for when the file
  // never came.
  EXPECT_TRUE(kt_test::FileExists(head)) << "the program did not open the file";
  ASSERT_EQ(::kill(child, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A process killed by SIGTERM's default action does not count as exited, so this holds only if
  // the program turned the signal into an ordinary end.
  EXPECT_TRUE(WIFEXITED(status)) << "ended by the signal instead of its shutdown";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Only names starting with "~" are forbidden here; the program's own copy may stay.
  for (const auto& entry : fs::directory_iterator(runDir.path())) {
    EXPECT_NE(entry.path().filename().string()[0], '~') << entry.path();
  }
}

TEST_F(AppTest, FileOpenShowsTheSummaryAndTheTitle) {
  const std::string file = SampleCopy("second & last.mp3");
  if (file.empty()) GTEST_SKIP() << "lame is missing";
  ASSERT_EQ(Start(), 1);
  m_dialogAnswers.push_back(file);
  Frame()->ExecuteCommand(ID_FILE_OPEN);
  // Each dialog adds one entry: true for an open dialog, false for a save dialog.
  ASSERT_EQ(m_dialogKinds, std::vector<bool>{true}) << "one open dialog";
  ASSERT_TRUE(View()->Session().IsFileLoaded());
  EXPECT_EQ(Frame()->GetMessagePane()->text(), U(Document()->GetLoadSummary()));
  EXPECT_TRUE(Frame()->GetMessagePane()->text().startsWith("second & last.mp3 | ")) << "an \"&\" shows as itself";
  EXPECT_EQ(Frame()->windowTitle(), U("second & last.mp3 - kelvane_tezusdi"));
  EXPECT_TRUE(m_boxes.empty());
}

TEST_F(AppTest, AFileTheFrameworkCannotOpenGetsItsMessage) {
  ASSERT_EQ(Start(), 1);
  const std::string missing = m_files / "gone.mp3";
  m_dialogAnswers.push_back(missing);
  Frame()->ExecuteCommand(ID_FILE_OPEN);
  // Has to be fatal, since the next line reads the first element.
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0], missing + " を開けません: No such file or directory");
  EXPECT_EQ(Frame()->windowTitle(), U("無題 - kelvane_tezusdi")) << "the document is as it was";
  EXPECT_TRUE(Frame()->isVisible()) << "the program goes on";
}

TEST_F(AppTest, AFileTheEditorRefusesGetsABoxNamingIt) {
  ASSERT_EQ(Start(), 1);
  // A folder opens for reading, but the editor cannot take it apart.
  const std::string text = m_files / "folder.mp3";
  fs::create_directory(text);
  m_dialogAnswers.push_back(text);
  Frame()->ExecuteCommand(ID_FILE_OPEN);
  ASSERT_EQ(m_boxes.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means
  // "begins with". The size check after it then proves that something follows the prefix.
  EXPECT_EQ(m_boxes[0].rfind(text + " を開けません: ", 0), 0u) << m_boxes[0];
  EXPECT_GT(m_boxes[0].size(), (text + " を開けません: ").size()) << "with the reason";
  EXPECT_FALSE(View()->Session().IsFileLoaded());
  EXPECT_EQ(Frame()->windowTitle(), U("無題 - kelvane_tezusdi"));
  EXPECT_EQ(m_app->GetRecentFileList()->Entries(), std::vector<std::string>{}) << "a failed open is not recent";
}

TEST_F(AppTest, SaveAsWritesHeadDataAndTail) {
  const std::string file = SampleCopy();
  if (file.empty()) GTEST_SKIP() << "lame is missing";
  ASSERT_EQ(Start({file}), 1);
  const std::string target = m_files / "out.mp3";
  m_dialogAnswers.push_back(target);
  Frame()->ExecuteCommand(ID_FILE_SAVE_AS);
  ASSERT_EQ(m_dialogKinds, std::vector<bool>{false}) << "one save dialog";
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
  const Bytes saved = ReadFile(target);
  EXPECT_EQ(saved, WorkingFiles());
  // The three-way match holds only because no edit command ran between opening and saving.
  EXPECT_EQ(saved, ReadFile(file)) << "nothing was edited";
  EXPECT_EQ(m_app->GetDocTemplate()->GetDocument()->GetPathName(), target);
  EXPECT_EQ(Frame()->windowTitle(), U("out.mp3 - kelvane_tezusdi"));
  // The newest entry comes first: the file opened at the start moves down when the saved copy is
  // added.
  EXPECT_EQ(m_app->GetRecentFileList()->Entries(), (std::vector<std::string>{target, file}));
}

TEST_F(AppTest, SaveWritesToTheDocumentsPathWithoutAsking) {
  const std::string file = SampleCopy();
  if (file.empty()) GTEST_SKIP() << "lame is missing";
  ASSERT_EQ(Start({file}), 1);
  View()->Session().SetSelectionStart(0.5);
  View()->Session().SetSelectionEnd(1.0);
  Frame()->ExecuteCommand(ID_REMOVE_AFTER);
  // Makes sure that the edit changed something; otherwise the last comparison could pass with a
  // save that wrote nothing.
  ASSERT_NE(WorkingFiles(), ReadFile(file));
  // What the engine saves: the working files, their header frame telling the truth about the edit.
  const std::string expected = m_files / "expected.mp3";
  // Taken before File Save and from the same working files, so both results describe the same
  // state of the document.
  ASSERT_EQ(View()->Session().Work().Save(expected), 1);
  Frame()->ExecuteCommand(ID_FILE_SAVE);
  EXPECT_TRUE(m_dialogKinds.empty()) << "no dialog";
  EXPECT_EQ(ReadFile(file), ReadFile(expected));
}

TEST_F(AppTest, SaveOfAReadOnlyFileAsksForAName) {
  const std::string file = SampleCopy();
  if (file.empty()) GTEST_SKIP() << "lame is missing";
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  const Bytes original = ReadFile(file);
  ASSERT_EQ(Start({file}), 1);
  const std::string target = m_files / "writable.mp3";
  m_dialogAnswers.push_back(target);
  Frame()->ExecuteCommand(ID_FILE_SAVE);
  // The file can still be read, so it opens normally; the change shows at File Save, which brings
  // up one save dialog instead of writing in place.
  EXPECT_EQ(m_dialogKinds, std::vector<bool>{false});
  EXPECT_EQ(ReadFile(target), WorkingFiles());
  EXPECT_EQ(ReadFile(file), original);
  EXPECT_EQ(m_app->GetDocTemplate()->GetDocument()->GetPathName(), target);
}

TEST_F(AppTest, SaveAsWithNothingLoadedReportsAndWritesNothing) {
  ASSERT_EQ(Start(), 1);
  const std::string target = m_files / "empty.mp3";
  m_dialogAnswers.push_back(target);
  Frame()->ExecuteCommand(ID_FILE_SAVE_AS);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0].rfind(target + " に保存できません: ", 0), 0u) << m_boxes[0];
  // Even an empty file left at the chosen name would fail here, so the refusal must leave no
  // trace.
  EXPECT_FALSE(kt_test::FileExists(target));
  EXPECT_EQ(Frame()->windowTitle(), U("無題 - kelvane_tezusdi"));
}

TEST_F(AppTest, AFileErrorEndsTheCommandWithABoxAndTheProgramGoesOn) {
  const std::string file = SampleCopy();
  if (file.empty()) GTEST_SKIP() << "lame is missing";
  ASSERT_EQ(Start({file}), 1);
  View()->Session().SetSelectionStart(0.25);
  View()->Session().SetSelectionEnd(0.75);
  // The hook returns the error number to raise, or 0 to let the operation through. Here reads fail
  // with EIO, whose system text is the "Input/output error" looked for below.
  SetFileFaultHook([](FileOp op, const std::string&) { return op == FileOp::Read ? EIO : 0; });
  Frame()->ExecuteCommand(ID_EDIT_COPY);
  // Removed before the second copy, which has to find its reads working again.
  SetFileFaultHook(nullptr);
  ASSERT_FALSE(m_boxes.empty());
  EXPECT_NE(m_boxes[0].find("Input/output error"), std::string::npos) << m_boxes[0];
  EXPECT_TRUE(Frame()->isVisible());
  Frame()->ExecuteCommand(ID_EDIT_COPY);
  EXPECT_FALSE(View()->Session().ClipboardPath().empty()) << "the next command works";
}

// overrideCursor() is null when no override is set, so that is tested before the shape.
bool WaitCursorShown() {
  return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

// Answers with a path and notes whether the wait cursor showed while the dialog ran; the work
// before it (Import's selection preparation, a few bytes) is forgotten.
class CursorNotingDialog : public CFileDialog {
 public:
  CursorNotingDialog(std::string path, std::vector<bool>& seen, std::vector<bool>& work)
      : m_path(std::move(path)), m_seen(seen), m_work(work) {}
  int DoModal() override {
    m_seen.push_back(WaitCursorShown());
    m_work.clear();
    return IDOK;
  }
  std::string GetPathName() const override { return m_path; }

 private:
  std::string m_path;
  // References to the test's own vectors, since the dialog object is gone when the results are
  // checked; the vectors must outlive it.
  std::vector<bool>& m_seen;
  std::vector<bool>& m_work;
};

TEST_F(AppTest, TheWaitCursorShowsWhileFilesAreOpenedSavedAndEditedAndNotOverDialogs) {
  const std::string file = SampleCopy();
  if (file.empty()) GTEST_SKIP() << "lame is missing";
  ASSERT_EQ(Start(), 1);
  // Captured by reference and read when a dialog is made, so each step sets it before its command
  // runs.
  std::string answer = file;
  std::vector<bool> inDialogs;
  std::vector<bool> atFileWork;
  SetFileDialogFactory(
      [&](bool, unsigned) { return std::make_unique<CursorNotingDialog>(answer, inDialogs, atFileWork); });
  SetFileFaultHook([&](FileOp, const std::string&) {
    // One entry for each file operation, true if the wait cursor was up at that moment; returning
    // 0 lets the operation go through.
    atFileWork.push_back(WaitCursorShown());
    return 0;
  });
  struct Step {
    unsigned id;
    std::string answer;
  };
  // The order matters: opening gives the later steps a document, copy fills the clipboard that
  // paste uses, and Save As gives Save a path it can write without a dialog.
  const std::vector<Step> steps = {{ID_FILE_OPEN, file},       {ID_REMOVE_BEFORE, ""},
                                   {ID_EDIT_COPY, ""},         {ID_EDIT_PASTE, ""},
                                   {ID_IMPORT, file},          {ID_FILE_SAVE_AS, m_files / "saved.mp3"},
                                   {ID_FILE_SAVE, ""}};
  for (const Step& step : steps) {
    answer = step.answer;
    atFileWork.clear();
    Frame()->ExecuteCommand(step.id);
    // Without this check, a command that touched no file would pass the count of false entries
    // below.
    EXPECT_FALSE(atFileWork.empty()) << step.id << " did no file work";
    EXPECT_EQ(std::count(atFileWork.begin(), atFileWork.end(), false), 0) << step.id << " worked without it";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << step.id << " left it on";
  }
  // The hook refers to local variables, so it must be gone before the test returns.
  SetFileFaultHook(nullptr);
  // Three entries for the three steps with a path: open, import and save as.
  EXPECT_EQ(inDialogs, (std::vector<bool>{false, false, false})) << "the dialogs show the ordinary pointer";
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
}

TEST_F(AppTest, TheRecentFilesHoldWhatWasOpenedAndSurviveARestart) {
  const std::string first = SampleCopy("first.mp3");
  if (first.empty()) GTEST_SKIP() << "lame is missing";
  const std::string second = SampleCopy("second.mp3");
  ASSERT_EQ(Start({first}), 1);
  m_dialogAnswers.push_back(second);
  Frame()->ExecuteCommand(ID_FILE_OPEN);
  EXPECT_EQ(m_app->GetRecentFileList()->Entries(), (std::vector<std::string>{second, first}));
  EXPECT_EQ(Stop(), 0);
  EXPECT_TRUE(kt_test::FileExists(SettingsFolder() + "recent_files"));
  EXPECT_FALSE(kt_test::FileExists(KeyFileProfile::DefaultPath())) << "the player settings are never written";

  // A second start in the same test: the list can only come from the file written by the first
  // run.
  ASSERT_EQ(Start(), 1);
  // The entries are brought up to date when the menu is about to show. Emitting the signal does
  // that without popping up the menu.
  emit Menu("ﾌｧｲﾙ(&F)")->aboutToShow();
  EXPECT_FALSE(Frame()->GetRecentFilePlaceholder()->isVisible());
  const std::vector<QAction*>& entries = Frame()->GetRecentFileActions();
  // There are nine actions however short the list is; the unused ones are hidden, as the check on
  // the third shows.
  ASSERT_EQ(entries.size(), 9u);
  // What the menu shows: numbered, the newest first (the shortening has a test of its own).
  EXPECT_TRUE(entries[0]->text().startsWith(U("&1 ")) && entries[0]->text().endsWith(U("second.mp3")))
      << entries[0]->text().toStdString();
  EXPECT_TRUE(entries[1]->text().startsWith(U("&2 ")) && entries[1]->text().endsWith(U("first.mp3")))
      << entries[1]->text().toStdString();
  EXPECT_TRUE(entries[0]->isVisible() && entries[0]->isEnabled());
  EXPECT_FALSE(entries[2]->isVisible());
  EXPECT_EQ(entries[0]->statusTip(), U("指定のﾌｧｲﾙを開く"));

  // Choosing the second entry opens first.mp3 and moves it to the front, turning second, first
  // into first, second.
  entries[1]->trigger();
  EXPECT_EQ(m_app->GetDocTemplate()->GetDocument()->GetPathName(), first);
  EXPECT_EQ(m_app->GetRecentFileList()->Entries(), (std::vector<std::string>{first, second}));

  // An entry whose file is gone leaves the list when chosen.
  ASSERT_EQ(::unlink(second.c_str()), 0);
  emit Menu("ﾌｧｲﾙ(&F)")->aboutToShow();
  // After the reorder and the refresh, the second entry is second.mp3, the file just deleted.
  entries[1]->trigger();
  EXPECT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_app->GetRecentFileList()->Entries(), (std::vector<std::string>{first}));
}

// A deep path shows shortened in the File menu, so the menu stays narrow; the stored list and the
// open keep the full path.
TEST_F(AppTest, RecentFilesShowShortenedAndOpenByTheirFullPath) {
  const std::string sample = SampleCopy("a & b.mp3");
  if (sample.empty()) GTEST_SKIP() << "lame is missing";
  // The two long folder names alone take 100 characters, so this path cannot be shown whole in a
  // narrow menu.
  const std::string deep = m_config.path() + "/deep/" + std::string(60, 'd') + "/" + std::string(40, 'e') + "/x";
  std::filesystem::create_directories(deep);
  const std::string file = deep + "/a & b.mp3";
  std::filesystem::copy_file(sample, file);
  std::filesystem::create_directories(SettingsFolder());
  // One path per line, newest first, written before the start so that the program finds it as its
  // stored list.
  const std::string stored = "/home/someone/Music/Artists/Band/Hits/01.mp3\n" + file + "\n";
  kt_test::WriteFile(SettingsFolder() + "recent_files", kt_test::Bytes(stored.begin(), stored.end()));

  ASSERT_EQ(Start(), 1);
  QMenu* fileMenu = Menu("ﾌｧｲﾙ(&F)");
  emit fileMenu->aboutToShow();
  const std::vector<QAction*>& entries = Frame()->GetRecentFileActions();
  EXPECT_EQ(entries[0]->text(), U("&1 /home/\u2026/Band/Hits/01.mp3"));
  // Picks out the first folder name: for "/tmp/abc" the second slash is at 4, so three characters
  // from 1 give "tmp" and the entry reads "/tmp/…/x/a && b.mp3". The doubled "&" shows as one,
  // since a single one marks a shortcut key.
  EXPECT_EQ(entries[1]->text(), U("&2 /") + QString::fromStdString(m_config.path().substr(1, m_config.path().find('/', 1) - 1)) +
                                    U("/\u2026/x/a && b.mp3"));
  EXPECT_LT(fileMenu->sizeHint().width(), 400) << "the menu is as wide as its shortened entries";

  entries[1]->trigger();
  EXPECT_EQ(m_app->GetDocTemplate()->GetDocument()->GetPathName(), file);
  EXPECT_EQ(m_app->GetRecentFileList()->Entries()[0], file) << "the list keeps the full path";
}

TEST_F(AppTest, TheAboutBoxIsModalOverTheMainWindow) {
  ASSERT_EQ(Start(), 1);
  bool sawBox = false;
  QWidget* owner = nullptr;
  // Must be queued before the command, which does not return while the modal box is open; the
  // timer fires inside the box's own event loop and closes it. If another widget is modal, sawBox
  // stays false.
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
      sawBox = box->isModal();
      owner = box->parentWidget();
      box->accept();
    }
  });
  Frame()->ExecuteCommand(ID_APP_ABOUT);
  EXPECT_TRUE(sawBox);
  EXPECT_EQ(owner, Frame());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(AppTest, ExitClosesTheWindow) {
  ASSERT_EQ(Start(), 1);
  Frame()->ExecuteCommand(ID_APP_EXIT);
  // The frame object is still asked after the exit command, so closing may hide the window but
  // must not yet delete it.
  EXPECT_FALSE(Frame()->isVisible());
}

}  // namespace
