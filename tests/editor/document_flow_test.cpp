// The framework's document flow as the driver runs it: the same New, Open, Save and Save As as
// the window's, the read-only rule included, and no recent-file list; what a load says.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/state_fixture.h"
#include "framework/error_report.h"
#include "framework/file_dialog.h"
#include "framework/message_catalogue.h"
#include "res/command_ids.h"

namespace {

using kt_test::Bytes;

// Answers every dialog with one path and keeps the name each one proposed.
class DocumentFlowTest : public kt_test::HeadlessEditorTest {
 protected:
  // The factory runs once for each dialog the editor asks for. The kind is noted at creation but
  // the name only when the dialog is shown, so a dialog created and never shown would lengthen
  // m_kinds and not m_proposed.
  DocumentFlowTest() {
    SetFileDialogFactory([this](bool open, unsigned) -> std::unique_ptr<CFileDialog> {
      auto dialog = std::make_unique<Recorded>(*this);
      m_kinds.push_back(open);
      return dialog;
    });
  }
  // The installed factory captures this fixture, so it has to go before the fixture does; a later
  // dialog would otherwise write into a destroyed object.
  ~DocumentFlowTest() override { SetFileDialogFactory(nullptr); }

  class Recorded : public CFileDialog {
   public:
    explicit Recorded(DocumentFlowTest& test) : m_test(test) {}
    int DoModal() override {
      // Read when the dialog is shown, so a name set on it after its creation is the one recorded.
      m_test.m_proposed.push_back(GetFileName());
      return m_test.m_answer.empty() ? IDCANCEL : IDOK;
    }
    std::string GetPathName() const override { return m_test.m_answer; }

   private:
    DocumentFlowTest& m_test;
  };

  // Path given to open and save dialogs alike, handed back unchanged even if relative; empty means
  // the user cancels.
  std::string m_answer;
  // One entry per dialog created: true for open, false for save.
  std::vector<bool> m_kinds;
  std::vector<std::string> m_proposed;
};

TEST_F(DocumentFlowTest, SaveOfAReadOnlyFileAsksForANameProposingItsPath) {
  const std::string source = Load(kt_test::FrameStream(10, 100));
  // With no write permission left on the loaded file, a plain Save has to go through a dialog.
  ASSERT_EQ(::chmod(source.c_str(), 0444), 0);
  m_answer = m_files / "copy.mp3";
  ASSERT_TRUE(editor().Execute(ID_FILE_SAVE));
  EXPECT_EQ(m_kinds, std::vector<bool>{false}) << "one save dialog";
  EXPECT_EQ(m_proposed, std::vector<std::string>{source});
  EXPECT_EQ(kt_test::ReadFile(m_answer), kt_test::FrameStream(10, 100));
  EXPECT_EQ(editor().doc().GetPathName(), m_answer);
  EXPECT_EQ(editor().doc().GetTitle(), "copy.mp3");
}

TEST_F(DocumentFlowTest, SaveOfAWritableFileAsksNothing) {
  const std::string source = Load(kt_test::FrameStream(10, 100));
  ASSERT_TRUE(editor().Execute(ID_FILE_SAVE));
  EXPECT_TRUE(m_kinds.empty());
  EXPECT_EQ(editor().doc().GetPathName(), source);
}

TEST_F(DocumentFlowTest, SaveAsOfANewDocumentProposesItsTitle) {
  m_answer.clear();
  // Execute reports true for a cancelled dialog too, so its result says nothing about saving; the
  // path that stays empty does.
  ASSERT_TRUE(editor().Execute(ID_FILE_SAVE_AS));
  EXPECT_EQ(m_proposed, std::vector<std::string>{"無題"});
  EXPECT_EQ(editor().doc().GetPathName(), "") << "a cancelled dialog saves nothing";
}

TEST_F(DocumentFlowTest, ARelativeAnswerIsMadeAbsolute) {
  Load(kt_test::FrameStream(10, 100));
  const std::string folder = m_files.path();
  const std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  m_answer = "relative.mp3";
  const bool saved = editor().Execute(ID_FILE_SAVE_AS);
  // Put back before the assertion: a failing ASSERT_TRUE returns at once and would leave the whole
  // test process in the temporary folder.
  std::filesystem::current_path(previous);
  ASSERT_TRUE(saved);
  EXPECT_EQ(editor().doc().GetPathName(), folder + "/relative.mp3");
}

TEST_F(DocumentFlowTest, TheDriverKeepsAndWritesNoRecentFileList) {
  Load(kt_test::FrameStream(10, 100));
  m_answer = m_files / "saved.mp3";
  ASSERT_TRUE(editor().Execute(ID_FILE_SAVE_AS));
  // The same answer serves again, so this opens the file that Save As has just written.
  ASSERT_TRUE(editor().Execute(ID_FILE_OPEN));
  EXPECT_EQ(editor().app().GetRecentFileList(), nullptr);
  EXPECT_FALSE(editor().IsEnabled(ID_FILE_MRU_FILE1)) << "no recent file to open";
  // Exit comes before the folder check, so that anything written on the way out would be found
  // there too.
  EXPECT_EQ(editor().app().ExitInstance(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(m_configDir.path())) << "nothing written to the settings folder";
}

}  // namespace

// A file with no MPEG audio opens all the same, with empty data, and the user is told why once:
// in the window's words, Japanese.
using LoadNoticeTest = kt_test::HeadlessEditorTest;

TEST_F(LoadNoticeTest, AFileWithoutFramesOpensEmptyAndSaysWhyOnce) {
  // The switch outlives the test, so the old value is kept and put back right after the load,
  // before an assertion can leave the function early.
  const bool previous = SetWindowTexts(true);
  const std::string path = Load({'h', 'e', 'l', 'l', 'o', '\n'}, "notes.mp3");
  SetWindowTexts(previous);
  EXPECT_TRUE(view().Session().IsFileLoaded());
  EXPECT_EQ(DataBytes(), Bytes());
  // The message is indexed next, so a wrong count has to stop the test here.
  ASSERT_EQ(m_errors.Messages().size(), 1u);
  EXPECT_EQ(m_errors.Messages()[0], path + ": MPEG オーディオのフレームが見つかりません。音声データなしで開きます");
  EXPECT_EQ(editor().doc().GetLoadSummary(), "notes.mp3 | 00:00 | 0bps | 0bit | #");
  // A file with frames says nothing.
  m_errors.Clear();
  Load(kt_test::FrameStream(4, 418), "frames.mp3");
  EXPECT_TRUE(m_errors.Messages().empty());
}
