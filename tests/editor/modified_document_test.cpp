// The document's modified mark and the framework's question before a modified document is
// discarded: the commands that change the data set the mark, a save clears it, New and Open ask
// and do what the answer says; without anybody to ask (the driver) nothing is asked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "editor/state_fixture.h"
#include "framework/file_dialog.h"
#include "framework/message_box.h"
#include "res/command_ids.h"
#include "support/case_names.h"
#include "support/test_files.h"

namespace {

using kt_test::Bytes;

Bytes Source() { return kt_test::FrameStream(10, 100); }
Bytes Other() { return kt_test::FrameStream(6, 100); }

// Every question is kept with its buttons and answered with the next queued answer; every file
// dialog is answered with the next queued path (cancelled when none is left).
class ModifiedMarkTest : public kt_test::HeadlessEditorTest {
 protected:
  ModifiedMarkTest() {
    m_previousHandler = SetMessageBoxHandler([this](const std::string& text, unsigned type) {
      m_questions.push_back(text);
      m_types.push_back(type);
      if (m_answers.empty()) return IDCANCEL;
      const int answer = m_answers.front();
      m_answers.pop_front();
      return answer;
    });
    SetFileDialogFactory([this](bool, unsigned) -> std::unique_ptr<CFileDialog> {
      std::string path;
      if (!m_dialogAnswers.empty()) {
        path = m_dialogAnswers.front();
        m_dialogAnswers.pop_front();
      }
      return std::make_unique<CAnsweredFileDialog>(path);
    });
  }
  ~ModifiedMarkTest() override {
    SetFileDialogFactory(nullptr);
    SetMessageBoxHandler(m_previousHandler);
  }

  // The source loaded and a Cut made in it.
  std::string LoadEdited() {
    const std::string path = Load(Source());
    view().Session().SetSelectionStart(0.2);
    view().Session().SetSelectionEnd(0.5);
    EXPECT_TRUE(editor().Execute(ID_EDIT_CUT));
    EXPECT_TRUE(editor().doc().IsModified());
    return path;
  }

  std::deque<int> m_answers;
  std::deque<std::string> m_dialogAnswers;
  std::vector<std::string> m_questions;
  std::vector<unsigned> m_types;

 private:
  MessageBoxHandler m_previousHandler;
};

struct ChangingCommand {
  const char* name;
  unsigned id;
};
void PrintTo(const ChangingCommand& c, std::ostream* os) { *os << c.name; }

class ChangingCommandTest : public ModifiedMarkTest, public ::testing::WithParamInterface<ChangingCommand> {};

TEST_P(ChangingCommandTest, MarksTheDocumentModifiedAndASaveClearsIt) {
  const std::string source = Load(Source());
  m_dialogAnswers.push_back(m_files / "import.mp3");
  kt_test::WriteFile(m_files / "import.mp3", Other());
  view().Session().SetSelectionStart(0.0);
  view().Session().SetSelectionEnd(0.3);
  ASSERT_TRUE(editor().Execute(ID_EDIT_COPY));
  EXPECT_FALSE(editor().doc().IsModified()) << "Copy changes no data";
  view().Session().SetSelectionStart(0.4);
  view().Session().SetSelectionEnd(0.7);
  const Bytes before = DataBytes();
  ASSERT_TRUE(editor().Execute(GetParam().id));
  ASSERT_NE(DataBytes(), before) << "the command changed the data";
  EXPECT_TRUE(editor().doc().IsModified());

  ASSERT_TRUE(editor().Execute(ID_FILE_SAVE));
  EXPECT_FALSE(editor().doc().IsModified());
  EXPECT_EQ(kt_test::ReadFile(source), DataBytes()) << "saved";
  EXPECT_TRUE(m_questions.empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, ChangingCommandTest,
                         ::testing::Values(ChangingCommand{"remove before here", ID_REMOVE_BEFORE},
                                           ChangingCommand{"remove after here", ID_REMOVE_AFTER},
                                           ChangingCommand{"extract selection", ID_EXTRACT_SELECTION},
                                           ChangingCommand{"cut", ID_EDIT_CUT}, ChangingCommand{"paste", ID_EDIT_PASTE},
                                           ChangingCommand{"import", ID_IMPORT}),
                         kt_test::CaseName());

// Commands that ran and left the data as it was: nothing to ask about later.
TEST_F(ModifiedMarkTest, CommandsThatLeaveTheDataAsItWasDoNotMark) {
  Load(Source());
  view().Session().SetSelectionStart(0.5);
  view().Session().SetSelectionEnd(0.5);
  ASSERT_TRUE(editor().Execute(ID_EDIT_CUT));  // an empty selection: nothing cut
  view().Session().SetSelectionStart(0.0);
  view().Session().SetSelectionEnd(1.0);
  ASSERT_TRUE(editor().Execute(ID_REMOVE_BEFORE));  // before the first byte: nothing
  ASSERT_TRUE(editor().Execute(ID_EXTRACT_SELECTION));  // the whole data
  EXPECT_EQ(DataBytes(), Source());
  EXPECT_FALSE(editor().doc().IsModified());
}

TEST_F(ModifiedMarkTest, SaveAsClearsTheMarkAndAFailedSaveKeepsIt) {
  LoadEdited();
  m_dialogAnswers.push_back(m_files / "no such folder/copy.mp3");
  ASSERT_TRUE(editor().Execute(ID_FILE_SAVE_AS));
  EXPECT_TRUE(editor().doc().IsModified()) << "nothing was saved";
  m_dialogAnswers.push_back(m_files / "copy.mp3");
  ASSERT_TRUE(editor().Execute(ID_FILE_SAVE_AS));
  EXPECT_FALSE(editor().doc().IsModified());
  EXPECT_EQ(kt_test::ReadFile(m_files / "copy.mp3"), DataBytes());
}

enum class Discard { New, Open };
enum class Answer { Yes, No, Cancel, YesButTheSaveFails };

struct DiscardCase {
  Discard action;
  Answer answer;
};
void PrintTo(const DiscardCase& c, std::ostream* os) {
  static const char* const kActions[] = {"new", "open"};
  static const char* const kAnswers[] = {"yes", "no", "cancel", "yes but the save fails"};
  *os << kActions[static_cast<int>(c.action)] << " " << kAnswers[static_cast<int>(c.answer)];
}

class NewOrOpenQuestionTest : public ModifiedMarkTest, public ::testing::WithParamInterface<DiscardCase> {};

TEST_P(NewOrOpenQuestionTest, AModifiedDocumentAsksAndTheAnswerDecides) {
  const DiscardCase c = GetParam();
  const std::string source = LoadEdited();
  const Bytes edited = DataBytes();
  const std::string other = m_files / "other.mp3";
  kt_test::WriteFile(other, Other());
  if (c.action == Discard::Open) m_dialogAnswers.push_back(other);
  if (c.answer == Answer::YesButTheSaveFails) {
    // Read-only: Yes saves as, and the name given lies in no folder.
    ASSERT_EQ(::chmod(source.c_str(), 0444), 0);
    m_dialogAnswers.push_back(m_files / "no such folder/song.mp3");
  }
  m_answers.push_back(c.answer == Answer::No ? IDNO : c.answer == Answer::Cancel ? IDCANCEL : IDYES);
  ASSERT_TRUE(editor().Execute(c.action == Discard::New ? ID_FILE_NEW : ID_FILE_OPEN));

  EXPECT_EQ(m_questions, std::vector<std::string>{"song.mp3 への変更を保存しますか?"});
  EXPECT_EQ(m_types, std::vector<unsigned>{MB_YESNOCANCEL});
  const bool wentOn = c.answer == Answer::Yes || c.answer == Answer::No;
  EXPECT_EQ(kt_test::ReadFile(source), c.answer == Answer::Yes ? edited : Source()) << "saved only on Yes";
  if (!wentOn) {
    EXPECT_EQ(editor().doc().GetPathName(), source) << "the document stays";
    EXPECT_TRUE(editor().doc().IsModified());
    EXPECT_EQ(DataBytes(), edited);
    EXPECT_EQ(m_errors.Messages().size(), c.answer == Answer::YesButTheSaveFails ? 1u : 0u)
        << "the failed save was said";
    return;
  }
  EXPECT_TRUE(m_errors.Messages().empty());
  EXPECT_FALSE(editor().doc().IsModified());
  EXPECT_EQ(editor().doc().GetPathName(), c.action == Discard::New ? std::string() : other);
  if (c.action == Discard::Open) {
    EXPECT_EQ(DataBytes(), Other());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, NewOrOpenQuestionTest,
    ::testing::Values(DiscardCase{Discard::New, Answer::Yes}, DiscardCase{Discard::New, Answer::No},
                      DiscardCase{Discard::New, Answer::Cancel}, DiscardCase{Discard::New, Answer::YesButTheSaveFails},
                      DiscardCase{Discard::Open, Answer::Yes}, DiscardCase{Discard::Open, Answer::No},
                      DiscardCase{Discard::Open, Answer::Cancel},
                      DiscardCase{Discard::Open, Answer::YesButTheSaveFails}),
    kt_test::CaseName());

TEST_F(ModifiedMarkTest, AnUnmodifiedDocumentNeverAsks) {
  Load(Source());
  const std::string other = m_files / "other.mp3";
  kt_test::WriteFile(other, Other());
  m_dialogAnswers.push_back(other);
  ASSERT_TRUE(editor().Execute(ID_FILE_OPEN));
  ASSERT_TRUE(editor().Execute(ID_FILE_NEW));
  LoadEdited();
  ASSERT_TRUE(editor().Execute(ID_FILE_SAVE));
  ASSERT_TRUE(editor().Execute(ID_FILE_NEW));  // saved: nothing to lose
  EXPECT_TRUE(m_questions.empty());
  EXPECT_EQ(editor().doc().GetTitle(), "無題");
}

// After New the edited data is still shown: edited again, the question names the default title
// and Yes asks for a name.
TEST_F(ModifiedMarkTest, ANewDocumentIsNamedByItsDefaultTitleAndYesSavesAs) {
  LoadEdited();
  m_answers.push_back(IDNO);
  ASSERT_TRUE(editor().Execute(ID_FILE_NEW));
  ASSERT_TRUE(editor().Execute(ID_EDIT_CUT));
  ASSERT_TRUE(editor().doc().IsModified());
  m_answers.push_back(IDYES);
  m_dialogAnswers.push_back(m_files / "named.mp3");
  ASSERT_TRUE(editor().Execute(ID_FILE_NEW));
  ASSERT_EQ(m_questions.size(), 2u);
  EXPECT_EQ(m_questions[1], "無題 への変更を保存しますか?");
  EXPECT_EQ(kt_test::ReadFile(m_files / "named.mp3"), DataBytes());
  EXPECT_EQ(editor().doc().GetTitle(), "無題") << "then the new document";
}

// An open that the editor refuses takes the loaded data with it: nothing is left to ask about.
// One that the framework's own step refuses leaves the edited data, still marked.
TEST_F(ModifiedMarkTest, AFailedOpenLeavesTheMarkAsTheDataIs) {
  LoadEdited();
  m_answers.push_back(IDNO);
  m_dialogAnswers.push_back(m_files / "gone.mp3");
  ASSERT_TRUE(editor().Execute(ID_FILE_OPEN));
  EXPECT_TRUE(view().Session().IsFileLoaded());
  EXPECT_TRUE(editor().doc().IsModified());

  // 4 GiB or more: the editor refuses it.
  const std::string big = m_files / "big.mp3";
  if (!kt_test::MakeSparseFile(big, 4294967296ull)) GTEST_SKIP() << "no sparse file of 4 GiB here";
  m_answers.push_back(IDNO);
  m_dialogAnswers.push_back(big);
  ASSERT_TRUE(editor().Execute(ID_FILE_OPEN));
  EXPECT_FALSE(view().Session().IsFileLoaded());
  EXPECT_FALSE(editor().doc().IsModified());
  EXPECT_EQ(m_questions.size(), 2u);
}

// The driver installs no question box: its steps go on as they say, and nothing is saved that a
// step did not save.
TEST_F(ModifiedMarkTest, WithNobodyToAskNothingIsAskedAndNothingSaved) {
  const std::string source = LoadEdited();
  SetMessageBoxHandler(nullptr);
  const std::string other = m_files / "other.mp3";
  kt_test::WriteFile(other, Other());
  m_dialogAnswers.push_back(other);
  ASSERT_TRUE(editor().Execute(ID_FILE_OPEN));
  EXPECT_EQ(editor().doc().GetPathName(), other);
  EXPECT_EQ(kt_test::ReadFile(source), Source());
}

}  // namespace
