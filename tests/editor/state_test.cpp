/*
 * Exercises the editor from the session up: time text, the load summary, command enabling and
 * saving. Most tests load a generated stream through the fixture, set a selection or run a menu
 * command, then compare status text, files on disk and recorded errors. Document and view share
 * one session, so a selection set through the view is what commands act on. Failures come from a
 * global file fault hook, set for one operation and cleared right after. The start-up tests build
 * their own objects because the fixture has already started an editor.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "editor/headless.h"
#include "editor/state_fixture.h"
#include "editor/time_format.h"
#include "framework/application.h"
#include "framework/file.h"
#include "framework/message_catalogue.h"
#include "res/command_ids.h"
#include "support/case_names.h"
#include "support/cli_runner.h"

using kt_test::Bytes;
using kt_test::HeadlessEditorTest;

namespace {

struct TimeCase {
  int seconds;
  const char* text;
};
// Found by GoogleTest through argument lookup, so a failing case is listed by its seconds and not
// as raw bytes. It must stay in the namespace of TimeCase.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.seconds << " s"; }

class FormatTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(FormatTimeTest, WritesDaysHoursMinutesSeconds) {
  EXPECT_EQ(FormatTime(GetParam().seconds), GetParam().text) << GetParam().seconds << " s";
}

// The values sit on both sides of each step where a field appears: 3599 has no hours, 3600 does,
// and 86400 adds a day. 90061 is 86400 + 3600 + 60 + 1, one of each unit. Division truncates
// toward zero, so each nonzero field of a negative time carries its own sign: -90 gives -90 / 60 =
// -1 and -90 % 60 = -30, written "-1:-30".
INSTANTIATE_TEST_SUITE_P(Table, FormatTimeTest,
                         ::testing::Values(TimeCase{0, "00:00"}, TimeCase{59, "00:59"}, TimeCase{75, "01:15"},
                                           TimeCase{3599, "59:59"}, TimeCase{3600, "01:00:00"},
                                           TimeCase{86399, "23:59:59"}, TimeCase{86400, "1 00:00:00"},
                                           TimeCase{90061, "1 01:01:01"}, TimeCase{-5, "00:-5"},
                                           TimeCase{-90, "-1:-30"}, TimeCase{-3600, "-1:00:00"},
                                           TimeCase{-86400, "-1 00:00:00"}, TimeCase{172800, "2 00:00:00"}),
                         kt_test::CaseName());

// FormatTime returns a reference to one string that it reuses, so a caller that needs two times at
// once must copy the first. Equal addresses prove the sharing; a result returned by value would
// give two objects here.
TEST(FormatTimeBufferTest, EveryCallOverwritesTheOneSharedText) {
  const std::string& first = FormatTime(75);
  const std::string& second = FormatTime(3600);
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first, "01:00:00") << "the first result now holds the second";
}

using SummaryTest = HeadlessEditorTest;

TEST_F(SummaryTest, NameTimeBitRateAndSamplingRateGoToTheStatusBar) {
  // 205 s at 128 kbit/s is 205 × 16000 bytes.
  Load(kt_test::FrameStream(3280, 1000), "a.mp3");
  EXPECT_EQ(editor().frame().GetMessageText(), "a.mp3 | 03:25 | 128bps | 44100bit | #");
  EXPECT_EQ(editor().doc().GetLoadSummary(), "a.mp3 | 03:25 | 128bps | 44100bit | #");
}

// 10 frames of 100 bytes are 1000 bytes; at 16000 bytes a second, whole division gives 0 seconds.
// The rates still come from the frame header.
TEST_F(SummaryTest, AFileOfNoSecondsShowsZeroTime) {
  Load(kt_test::FrameStream(10, 100), "b.mp3");
  EXPECT_EQ(editor().frame().GetMessageText(), "b.mp3 | 00:00 | 128bps | 44100bit | #");
}

// Loading replaces the file but not the session's view state. The values come back exactly as set,
// even -0.2, so neither the setter nor the second load clamps them to a range.
TEST_F(SummaryTest, ASecondFileKeepsSelectionAndAdjustmentOfTheFirst) {
  Load(kt_test::FrameStream(10, 100), "one.mp3");
  view().Session().SetSelectionStart(0.3);
  view().Session().SetSelectionEnd(-0.2);
  view().Session().SetAdjustLeft(0.1);
  view().Session().SetAdjustRight(0.9);
  view().Session().SetStatusText("hint");
  Load(kt_test::FrameStream(20, 100), "two.mp3");
  EXPECT_EQ(view().Session().SelectionStart(), 0.3);
  EXPECT_EQ(view().Session().SelectionEnd(), -0.2);
  EXPECT_EQ(view().Session().AdjustLeft(), 0.1);
  EXPECT_EQ(view().Session().AdjustRight(), 0.9);
  EXPECT_EQ(view().Session().StatusText(), "hint");
}

TEST_F(SummaryTest, AFailedLoadIsReportedWithTheFileAndLeavesTheStatusBar) {
  Load(kt_test::FrameStream(10, 100), "one.mp3");
  // Copied, not held by reference, so it still has the old text if the failed load were to change
  // the status bar.
  const std::string shown = editor().frame().GetMessageText();
  std::string source = m_files / "two.mp3";
  kt_test::WriteFile(source, kt_test::FrameStream(10, 100));
  // The source opens, but its head file cannot be made in the program directory.
  SetFileFaultHook([](FileOp op, const std::string& path) {
    // Returning an errno value makes that one call fail, and 0 lets it go ahead. Only the head
    // file's open matches, so the source itself is opened normally first.
    return op == FileOp::Open && path.find("~two.mp3.thd") != std::string::npos ? EACCES : 0;
  });
  EXPECT_FALSE(editor().OpenDocumentFile(source));
  SetFileFaultHook(nullptr);
  // The first file is gone from the session although the status bar still shows its summary: a
  // failed load does not fall back to the file loaded before.
  EXPECT_FALSE(view().Session().IsFileLoaded());
  const std::string reason = "cannot make a working file in " + m_programDir.path() + "/: " + std::strerror(EACCES);
  EXPECT_EQ(view().Session().GetLastError(), reason) << "the working folder is named, not the user's file";
  ASSERT_EQ(m_errors.Messages().size(), 1u);
  // Two layers of text: the session keeps the bare reason, and the one reported message joins it
  // with the path the user chose.
  EXPECT_EQ(m_errors.Messages()[0], CannotOpenMessage(source, reason));
  EXPECT_EQ(editor().frame().GetMessageText(), shown);
}

TEST(StartUpOpenTest, OpensIntoTheDocumentsSessionAndShowsTheSummaryOnceThereIsAWindow) {
  kt_test::ProgramDirScope programDir;
  kt_test::TempDir files;
  kt_test::TempDir config;
  kt_test::EnvScope env("XDG_CONFIG_HOME", config.path());
  std::string path = files / "start.mp3";
  kt_test::WriteFile(path, kt_test::FrameStream(10, 100));

  // Declared after the directory and environment scopes, so it is destroyed before them, while its
  // program directory still exists.
  headless::Editor editor;
  EXPECT_EQ(AfxGetThread()->GetMainWnd(), nullptr) << "no main window before start-up";
  ASSERT_TRUE(editor.Start(path));
  EXPECT_TRUE(editor.doc().Session().IsFileLoaded());
  EXPECT_EQ(&editor.view().Session(), &editor.doc().Session()) << "the view shows the document's session";
  EXPECT_EQ(editor.doc().GetPathName(), path);
  EXPECT_EQ(editor.frame().GetMessageText(), "start.mp3 | 00:00 | 128bps | 44100bit | #");
}

TEST(StartUpOpenTest, ADocumentWithoutAnyApplicationOrViewOpensByItself) {
  kt_test::ProgramDirScope programDir;
  kt_test::TempDir files;
  std::string path = files / "x.mp3";
  kt_test::WriteFile(path, kt_test::FrameStream(10, 100));
  // Needs every editor of earlier tests to be destroyed by now; one left alive would make this a
  // test of a document inside an application.
  ASSERT_EQ(AfxGetThread(), nullptr);
  CKelvane_tezusdiDoc doc;
  EXPECT_EQ(doc.OnOpenDocument(path), 1);
  EXPECT_TRUE(doc.Session().IsFileLoaded());
  EXPECT_EQ(doc.GetLoadSummary(), "x.mp3 | 00:00 | 128bps | 44100bit | #");
  // A view added afterwards shows what was opened.
  CKelvane_tezusdiView view;
  // The view joins after the open, so it cannot have been told of it. It sees the file because
  // attaching makes it use the document's session, as the address check shows.
  doc.AddView(&view);
  EXPECT_EQ(&view.Session(), &doc.Session());
  EXPECT_TRUE(view.Session().IsFileLoaded());
}

// Enabling rules, asked through the router as the menu does.
constexpr unsigned kFileCommands[] = {ID_FILE_SAVE,         ID_EDIT_CUT,       ID_EDIT_COPY,
                                      ID_PLAY,              ID_REMOVE_BEFORE,  ID_REMOVE_AFTER,
                                      ID_EXTRACT_SELECTION, ID_IMPORT};

using EnablingTest = HeadlessEditorTest;

TEST_F(EnablingTest, EmptyEditorEnablesOnlySaveAs) {
  for (unsigned id : kFileCommands) EXPECT_FALSE(editor().IsEnabled(id)) << id;
  EXPECT_FALSE(editor().IsEnabled(ID_EDIT_PASTE));
  EXPECT_TRUE(editor().IsEnabled(ID_FILE_SAVE_AS));
}

TEST_F(EnablingTest, ALoadedFileEnablesItsCommandsButNotPaste) {
  Load(kt_test::FrameStream(10, 100));
  for (unsigned id : kFileCommands) EXPECT_TRUE(editor().IsEnabled(id)) << id;
  EXPECT_FALSE(editor().IsEnabled(ID_EDIT_PASTE));
  EXPECT_TRUE(editor().IsEnabled(ID_FILE_SAVE_AS));
}

// Paste depends on the clipboard and not on a loaded file. The copy made from the first file
// outlives the failed second load, which disables the commands that need a file.
TEST_F(EnablingTest, PasteStaysEnabledAfterAFailedLoad) {
  Load(kt_test::FrameStream(10, 100));
  view().Session().SetSelectionStart(0.0);
  view().Session().SetSelectionEnd(0.5);
  ASSERT_TRUE(editor().Execute(ID_EDIT_COPY));
  EXPECT_TRUE(editor().IsEnabled(ID_EDIT_PASTE));
  std::string second = m_files / "second.mp3";
  kt_test::WriteFile(second, kt_test::FrameStream(10, 100));
  SetFileFaultHook([](FileOp op, const std::string& path) {
    return op == FileOp::Open && path.find("~second.mp3.tdt") != std::string::npos ? EIO : 0;
  });
  EXPECT_FALSE(editor().OpenDocumentFile(second));
  SetFileFaultHook(nullptr);
  for (unsigned id : kFileCommands) EXPECT_FALSE(editor().IsEnabled(id)) << id;
  EXPECT_TRUE(editor().IsEnabled(ID_EDIT_PASTE));
}

// File New clears the document's path but leaves the session's file loaded, so the commands stay
// enabled and a save under a new name still writes all 1000 bytes.
TEST_F(EnablingTest, FileNewKeepsTheLoadedFileEditableAndSavable) {
  Load(kt_test::FrameStream(10, 100));
  ASSERT_TRUE(editor().Execute(ID_FILE_NEW));
  EXPECT_EQ(editor().doc().GetPathName(), "");
  for (unsigned id : kFileCommands) EXPECT_TRUE(editor().IsEnabled(id)) << id;
  std::string target = m_files / "after-new.mp3";
  ASSERT_TRUE(editor().SaveDocument(target));
  EXPECT_EQ(kt_test::ReadFile(target), kt_test::FrameStream(10, 100));
}

TEST_F(EnablingTest, ADisabledCommandNeverReachesItsHandler) {
  // Start-up may already have asked for repaints, so the count is compared with its value here and
  // not with zero.
  const int atStart = editor().host().RepaintRequests();
  EXPECT_FALSE(editor().Execute(ID_REMOVE_BEFORE));
  EXPECT_FALSE(editor().Execute(ID_EDIT_PASTE));
  EXPECT_EQ(editor().host().RepaintRequests(), atStart);
}

TEST_F(EnablingTest, SaveRoutesPastTheViewsRuleToTheFrameworksSave) {
  std::string source = Load(kt_test::FrameStream(10, 100));
  view().Session().SetSelectionStart(0.5);
  view().Session().SetSelectionEnd(1.0);
  ASSERT_TRUE(editor().Execute(ID_REMOVE_BEFORE));
  ASSERT_TRUE(editor().Execute(ID_FILE_SAVE));
  // The selection starts at 0.5 of 1000 bytes, so the cut falls at 500, the start of the sixth
  // frame. Save goes back to the loaded path without asking for a name.
  EXPECT_EQ(kt_test::ReadFile(source), kt_test::Slice(kt_test::FrameStream(10, 100), 500, 1000));
}

// Saving.
using SaveTest = HeadlessEditorTest;

TEST_F(SaveTest, NothingLoadedReturnsZeroAndTouchesNothing) {
  std::string target = m_files / "kept.mp3";
  kt_test::WriteFile(target, Bytes{1, 2, 3});
  EXPECT_EQ(view().Session().Save(target), 0);
  EXPECT_FALSE(view().Session().GetLastError().empty());
  EXPECT_EQ(kt_test::ReadFile(target), (Bytes{1, 2, 3}));
  // The new file is written beside its target under a hidden name holding the process id. The
  // check spells that name out, so it must change along with the naming in Save.
  EXPECT_FALSE(kt_test::FileExists(m_files / (".kept.mp3." + std::to_string(::getpid()) + ".kt-save")));
  EXPECT_EQ(view().Session().Save(m_files / "absent.mp3"), 0);
  EXPECT_FALSE(kt_test::FileExists(m_files / "absent.mp3"));
}

TEST_F(SaveTest, OverAnExistingTargetKeepsItsModeAndLeavesNoStrayFile) {
  Load(kt_test::FrameStream(10, 100), "in.mp3");
  // A folder of its own, so that the listing below can be compared exactly; the loaded source lies
  // in the other one.
  kt_test::TempDir out;
  std::string target = out / "out.mp3";
  // Longer than the 1000 bytes to be saved, so old content left behind the new end would show in
  // the comparison.
  kt_test::WriteFile(target, Bytes(5000, 7));
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(view().Session().Save(target), 1) << view().Session().GetLastError();
  EXPECT_EQ(kt_test::ReadFile(target), kt_test::FrameStream(10, 100));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(out.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"out.mp3"}) << "no temporary or backup file beside the target";
  EXPECT_FALSE(kt_test::FileExists("#" + target + "#")) << "a full path leaves no backup";
}

TEST_F(SaveTest, ThroughASymbolicLinkReplacesTheFileItNames) {
  Load(kt_test::FrameStream(10, 100), "in.mp3");
  std::string real = m_files / "real.mp3";
  std::string link = m_files / "link.mp3";
  kt_test::WriteFile(real, Bytes{9, 9});
  // The link text is relative and resolves against the link's own folder, not the current one.
  // Save has to follow it before renaming, since a rename onto the link's path would replace the
  // link itself.
  ASSERT_EQ(::symlink("real.mp3", link.c_str()), 0);
  ASSERT_EQ(view().Session().Save(link), 1) << view().Session().GetLastError();
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(kt_test::ReadFile(real), kt_test::FrameStream(10, 100));
}

TEST_F(SaveTest, AnUnwritableFolderReturnsZeroWithTheReasonAndKeepsTheTarget) {
  Load(kt_test::FrameStream(10, 100), "in.mp3");
  kt_test::TempDir out;
  std::string target = out / "locked.mp3";
  kt_test::WriteFile(target, Bytes{4, 5, 6});
  const std::string folder = out.path() + "/";
  SetFileFaultHook([folder](FileOp op, const std::string& path) {
    // rfind with position 0 is a prefix test, so every open below this folder fails. The hook
    // works whatever rights the process has, whereas root would pass the folder's permission bits.
    return op == FileOp::Open && path.rfind(folder, 0) == 0 ? EACCES : 0;
  });
  EXPECT_FALSE(editor().SaveDocument(target));
  SetFileFaultHook(nullptr);
  const std::string reason = "cannot make a new file in " + folder + ": " + std::strerror(EACCES);
  EXPECT_EQ(view().Session().GetLastError(), reason);
  ASSERT_EQ(m_errors.Messages().size(), 1u);
  EXPECT_EQ(m_errors.Messages()[0], CannotSaveMessage(target, reason));
  EXPECT_EQ(kt_test::ReadFile(target), (Bytes{4, 5, 6}));
  EXPECT_EQ(kt_test::EntriesBesideProgram(out.path()), std::vector<std::string>{"locked.mp3"});
  // A failed save must not rename the document, or the next plain Save would go to the refused
  // target.
  EXPECT_NE(editor().doc().GetPathName(), target);
}

TEST_F(SaveTest, AFailedFinalRenameKeepsTheTargetAndRemovesTheNewFile) {
  Load(kt_test::FrameStream(10, 100), "in.mp3");
  std::string target = m_files / "t.mp3";
  kt_test::WriteFile(target, Bytes{4, 5, 6});
  SetFileFaultHook([](FileOp op, const std::string& path) {
    // The match is on the hidden new file, the source of the rename. By then its content is
    // written, so this covers the last step at which a save can still fail.
    return op == FileOp::Rename && path.find("/.t.mp3.") != std::string::npos ? EXDEV : 0;
  });
  const std::vector<std::string> before = kt_test::EntriesBesideProgram(m_files.path());
  EXPECT_EQ(view().Session().Save(target), 0);
  SetFileFaultHook(nullptr);
  EXPECT_EQ(view().Session().GetLastError(), std::strerror(EXDEV));
  EXPECT_EQ(kt_test::ReadFile(target), (Bytes{4, 5, 6}));
  EXPECT_EQ(kt_test::EntriesBesideProgram(m_files.path()), before) << "the new file stayed";
}

// The target is replaced in one step, never moved aside first: no backup name is touched.
TEST_F(SaveTest, ARelativeTargetIsReplacedInTheCurrentFolder) {
  Load(kt_test::FrameStream(10, 100), "in.mp3");
  kt_test::TempDir out;
  // With a null buffer getcwd allocates the text, which is why it is freed below. The current
  // folder belongs to the whole process and must be restored for later tests.
  char* previous = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(out.path().c_str()), 0);
  kt_test::WriteFile("rel.mp3", Bytes{1});
  // Holds 2 where the target holds 1: had the old target been moved to this name, the byte read
  // back would be 1.
  kt_test::WriteFile("#rel.mp3#", Bytes{2});
  int result = view().Session().Save("rel.mp3");
  Bytes saved = kt_test::ReadFile("rel.mp3");
  Bytes backup = kt_test::ReadFile("#rel.mp3#");
  // Results are collected first and checked only after this, so a failed expectation never runs in
  // the temporary folder and the folder is not current when it is removed.
  ASSERT_EQ(::chdir(previous), 0);
  std::free(previous);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(saved, kt_test::FrameStream(10, 100));
  EXPECT_EQ(backup, (Bytes{2}));
  EXPECT_EQ(kt_test::EntriesBesideProgram(out.path()), (std::vector<std::string>{"#rel.mp3#", "rel.mp3"}));
}

// With the current folder gone, a relative target names no folder: refused with the reason.
TEST_F(SaveTest, ARelativeTargetWithoutACurrentFolderIsRefused) {
  Load(kt_test::FrameStream(10, 100), "in.mp3");
  char* previous = ::getcwd(nullptr, 0);
  {
    // Removed at the end of the block while it is still the current folder, so looking up the
    // current folder then fails with ENOENT.
    kt_test::TempDir gone;
    ASSERT_EQ(::chdir(gone.path().c_str()), 0);
  }
  const int result = view().Session().Save("rel.mp3");
  ASSERT_EQ(::chdir(previous), 0);
  std::free(previous);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(view().Session().GetLastError(), "the current folder cannot be found: No such file or directory");
  // An empty folder name joined with a slash would have sent the file to the root directory.
  EXPECT_FALSE(kt_test::FileExists("/rel.mp3"));
}

TEST_F(SaveTest, AHeadAndTailAreWrittenAroundTheEditedData) {
  // A 10-byte ID3v2 header whose size field says 2, then those 2 bytes: a head of 12. Selection
  // fractions count the audio data alone, so 0.5 cuts at byte 500 of the stream and not at half of
  // all 1012 bytes.
  Bytes head = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 2, 0x11, 0x22};
  Bytes stream = kt_test::FrameStream(10, 100);
  Load(kt_test::Concat({head, stream}), "tagged.mp3");
  view().Session().SetSelectionStart(0.5);
  view().Session().SetSelectionEnd(1.0);
  ASSERT_TRUE(editor().Execute(ID_REMOVE_BEFORE));
  std::string target = m_files / "tagged-out.mp3";
  ASSERT_TRUE(editor().SaveDocument(target));
  EXPECT_EQ(kt_test::ReadFile(target), kt_test::Concat({head, kt_test::Slice(stream, 500, 1000)}));
  EXPECT_EQ(editor().doc().GetPathName(), target);
}

}  // namespace
