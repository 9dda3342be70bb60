// The window before it discards a modified document: New, Open, a recent file, Exit, the close box
// and the end of the desktop's session ask, and each answer does what it says; the question box
// itself; a termination signal still ends the program without asking.
#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>
#include <csignal>
#include <sys/stat.h>

#include "editor/kelvane_tezusdi_doc.h"
#include "framework/recent_file_list.h"
#include "framework/signal_route.h"
#include "res/command_ids.h"
#include "shell/quit_signals.h"
#include "shell_fixture.h"
#include "support/case_names.h"
#include "support/work_data.h"

namespace {

using kt_test::Bytes;
using kt_test::ReadFile;

enum class Action { New, Open, RecentFile, Exit, CloseBox };
enum class Answer { Yes, No, Cancel, YesButTheSaveFails };

const char* NameOf(Action action) {
  static const char* const kNames[] = {"new", "open", "recent file", "exit", "close box"};
  return kNames[static_cast<int>(action)];
}

// tone.mp3 opened after other.mp3, so the second recent file is other.mp3.
class ModifiedDocumentTest : public kt_test::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    const std::string sample = Sample();
    if (sample.empty()) GTEST_SKIP() << "lame is missing";
    m_original = ReadFile(sample);
    kt_test::WriteFile(m_tone, m_original);
    kt_test::WriteFile(m_other, m_original);
    ASSERT_EQ(Start({m_other}), 1);
    ASSERT_NE(m_app->OpenDocumentFile(m_tone), nullptr);
    ASSERT_EQ(m_app->GetRecentFileList()->Entries(), (std::vector<std::string>{m_tone, m_other}));
  }

  CDocument& Document() const { return *View()->GetDocument(); }
  Bytes WorkingFiles() const {
    CMpegWorkFile& work = View()->m_work;
    return kt_test::Concat({ReadFile(work.m_headPath), kt_test::DataBytesOf(work), ReadFile(work.m_tailPath)});
  }
  void Edit() {
    View()->m_selStart = 0.25;
    View()->m_selEnd = 0.5;
    Frame()->ExecuteCommand(ID_EDIT_CUT);
    ASSERT_TRUE(Document().IsModified());
  }
  // The edited working files as a save writes them (their header frame counts the frames anew).
  void ExpectSavedEdit(const Bytes& saved, const Bytes& edited) const {
    EXPECT_EQ(saved.size(), edited.size());
    EXPECT_NE(saved, m_original);
  }
  void Run(Action action) {
    switch (action) {
      case Action::New:
        Frame()->ExecuteCommand(ID_FILE_NEW);
        break;
      case Action::Open:
        m_dialogAnswers.push_front(m_other);  // the open dialog comes before the question
        Frame()->ExecuteCommand(ID_FILE_OPEN);
        break;
      case Action::RecentFile:
        Frame()->ExecuteCommand(ID_FILE_MRU_FILE1 + 1);
        break;
      case Action::Exit:
        Frame()->ExecuteCommand(ID_APP_EXIT);
        break;
      case Action::CloseBox:
        Frame()->close();
        break;
    }
  }
  // What the action does once the document may go.
  bool WentOn(Action action) const {
    switch (action) {
      case Action::New:
        return Document().GetPathName().empty() && Frame()->windowTitle() == QString::fromUtf8("無題 - kelvane_tezusdi");
      case Action::Open:
      case Action::RecentFile:
        return Document().GetPathName() == m_other;
      case Action::Exit:
      case Action::CloseBox:
        return !Frame()->isVisible();
    }
    return false;
  }

  kt_test::TempDir m_files;
  const std::string m_tone = m_files / "tone.mp3";
  const std::string m_other = m_files / "other.mp3";
  Bytes m_original;
};

struct DiscardCase {
  Action action;
  Answer answer;
};
void PrintTo(const DiscardCase& c, std::ostream* os) {
  static const char* const kAnswers[] = {"yes", "no", "cancel", "yes but the save fails"};
  *os << NameOf(c.action) << " " << kAnswers[static_cast<int>(c.answer)];
}

class DiscardTest : public ModifiedDocumentTest, public ::testing::WithParamInterface<DiscardCase> {};

TEST_P(DiscardTest, AModifiedDocumentAsksAndTheAnswerDecides) {
  const DiscardCase c = GetParam();
  Edit();
  const Bytes edited = WorkingFiles();
  ASSERT_NE(edited, m_original);
  if (c.answer == Answer::YesButTheSaveFails) {
    // Read-only: Yes saves as, and the name given lies in no folder.
    ASSERT_EQ(::chmod(m_tone.c_str(), 0444), 0);
    m_dialogAnswers.push_back(m_files / "no such folder/tone.mp3");
  }
  m_questionAnswers.push_back(c.answer == Answer::No ? IDNO : c.answer == Answer::Cancel ? IDCANCEL : IDYES);
  Run(c.action);

  EXPECT_EQ(m_questions, std::vector<std::string>{"tone.mp3 への変更を保存しますか?"});
  if (c.answer == Answer::Yes) {
    ExpectSavedEdit(ReadFile(m_tone), edited);
  } else {
    EXPECT_EQ(ReadFile(m_tone), m_original) << "saved only on Yes";
  }
  const bool goesOn = c.answer == Answer::Yes || c.answer == Answer::No;
  EXPECT_EQ(WentOn(c.action), goesOn);
  EXPECT_EQ(m_boxes.size(), c.answer == Answer::YesButTheSaveFails ? 1u : 0u) << "only the failed save is said";
  if (!goesOn) {
    EXPECT_TRUE(Frame()->isVisible());
    EXPECT_EQ(Document().GetPathName(), m_tone) << "the document stays";
    EXPECT_TRUE(Document().IsModified());
    EXPECT_EQ(WorkingFiles(), edited);
    EXPECT_EQ(m_app->GetRecentFileList()->Entries(), (std::vector<std::string>{m_tone, m_other}))
        << "a kept document keeps the recent files too";
  }
  EXPECT_EQ(Frame()->windowTitle().contains(QLatin1Char('*')), false) << "no marker in the title";
}

std::vector<DiscardCase> AllDiscardCases() {
  std::vector<DiscardCase> cases;
  for (Action action : {Action::New, Action::Open, Action::RecentFile, Action::Exit, Action::CloseBox}) {
    for (Answer answer : {Answer::Yes, Answer::No, Answer::Cancel, Answer::YesButTheSaveFails}) {
      cases.push_back({action, answer});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Answers, DiscardTest, ::testing::ValuesIn(AllDiscardCases()), kt_test::CaseName());

struct UnmodifiedCase {
  Action action;
  bool editedAndSaved;
};
void PrintTo(const UnmodifiedCase& c, std::ostream* os) {
  *os << NameOf(c.action) << (c.editedAndSaved ? " after a save" : " as opened");
}

class UnmodifiedTest : public ModifiedDocumentTest, public ::testing::WithParamInterface<UnmodifiedCase> {};

// Opened and not changed, or changed and saved: nothing to lose, nothing asked.
TEST_P(UnmodifiedTest, NeverAsks) {
  if (GetParam().editedAndSaved) {
    Edit();
    Frame()->ExecuteCommand(ID_FILE_SAVE);
    ASSERT_FALSE(Document().IsModified());
  }
  Run(GetParam().action);
  EXPECT_TRUE(WentOn(GetParam().action));
  EXPECT_TRUE(m_questions.empty());
  EXPECT_TRUE(m_boxes.empty());
}

std::vector<UnmodifiedCase> AllUnmodifiedCases() {
  std::vector<UnmodifiedCase> cases;
  for (Action action : {Action::New, Action::Open, Action::RecentFile, Action::Exit, Action::CloseBox}) {
    cases.push_back({action, false});
    cases.push_back({action, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Actions, UnmodifiedTest, ::testing::ValuesIn(AllUnmodifiedCases()), kt_test::CaseName());

// The session manager as the tests play it: whether it lets the program ask, and what it was told.
class StandInSession : public SessionEnd {
 public:
  explicit StandInSession(bool allowsInteraction) : m_allows(allowsInteraction) {}
  bool AllowsInteraction() override { return m_allows; }
  void Release() override { ++m_released; }
  void Cancel() override { ++m_cancelled; }
  int m_released = 0;
  int m_cancelled = 0;

 private:
  bool m_allows;
};

TEST_F(ModifiedDocumentTest, TheSessionsEndAsksAndCancelCancelsIt) {
  Edit();
  StandInSession session(true);
  m_questionAnswers.push_back(IDCANCEL);
  m_app->OnCommitDataRequest(session);
  EXPECT_EQ(m_questions, std::vector<std::string>{"tone.mp3 への変更を保存しますか?"});
  EXPECT_EQ(session.m_cancelled, 1) << "the logout is cancelled";
  EXPECT_EQ(session.m_released, 1);
  EXPECT_TRUE(Document().IsModified());
  EXPECT_EQ(ReadFile(m_tone), m_original);
  // The session did not end: the window asks again at its close.
  m_questionAnswers.push_back(IDCANCEL);
  Frame()->close();
  EXPECT_TRUE(Frame()->isVisible());
  EXPECT_EQ(m_questions.size(), 2u);
}

TEST_F(ModifiedDocumentTest, TheSessionsEndSavesOnYesAndCancelsWhenTheSaveFails) {
  Edit();
  const Bytes edited = WorkingFiles();
  ASSERT_EQ(::chmod(m_tone.c_str(), 0444), 0);
  m_dialogAnswers.push_back(m_files / "no such folder/tone.mp3");
  m_questionAnswers.push_back(IDYES);
  StandInSession failing(true);
  m_app->OnCommitDataRequest(failing);
  EXPECT_EQ(failing.m_cancelled, 1);
  EXPECT_EQ(m_boxes.size(), 1u);

  const std::string saved = m_files / "saved.mp3";
  m_dialogAnswers.push_back(saved);
  m_questionAnswers.push_back(IDYES);
  StandInSession session(true);
  m_app->OnCommitDataRequest(session);
  EXPECT_EQ(session.m_cancelled, 0);
  ExpectSavedEdit(ReadFile(saved), edited);
  EXPECT_FALSE(Document().IsModified());
  Frame()->close();
  EXPECT_FALSE(Frame()->isVisible());
  EXPECT_EQ(m_questions.size(), 2u);
}

// No: the session ends and closes the window next, which asks no second time. Should the end be
// cancelled elsewhere and the user work on, the next close asks again.
TEST_F(ModifiedDocumentTest, TheSessionsAnswerHoldsForTheCloseThatEndsItOnly) {
  Edit();
  m_questionAnswers.push_back(IDNO);
  StandInSession session(true);
  m_app->OnCommitDataRequest(session);
  EXPECT_EQ(session.m_cancelled, 0);
  EXPECT_EQ(m_questions.size(), 1u);
  Frame()->ExecuteCommand(ID_EDIT_COPY);  // the user works on: the session went on
  m_questionAnswers.push_back(IDCANCEL);
  Frame()->close();
  EXPECT_TRUE(Frame()->isVisible());
  EXPECT_EQ(m_questions.size(), 2u);

  m_questionAnswers.push_back(IDNO);
  m_app->OnCommitDataRequest(session);
  Frame()->close();
  EXPECT_FALSE(Frame()->isVisible());
  EXPECT_EQ(m_questions.size(), 3u);
  EXPECT_EQ(ReadFile(m_tone), m_original);
}

// The window manager's close box: its close event is a spontaneous one, unlike the close of
// Qt's quit that ends the session. Returns whether the window agreed to close.
bool CloseBox(CMainFrame* frame) {
  QCloseEvent close;
  QSpontaneKeyEvent::setSpontaneous(&close);
  static_cast<QObject*>(frame)->event(&close);
  return close.isAccepted();
}

// The session manager asks for the data also at a checkpoint (and at a logout that another
// program cancels): the session goes on. A No there is no answer for the close box, which asks
// again; the end of the session, when it comes (the session manager's die: Qt's quit), asks no
// second time.
TEST_F(ModifiedDocumentTest, TheCloseBoxAsksAgainAfterTheSessionsQuestion) {
  Edit();
  m_questionAnswers.push_back(IDNO);
  StandInSession checkpoint(true);
  m_app->OnCommitDataRequest(checkpoint);
  ASSERT_EQ(m_questions.size(), 1u);

  m_questionAnswers.push_back(IDCANCEL);
  EXPECT_FALSE(CloseBox(Frame()));
  EXPECT_EQ(m_questions.size(), 2u) << "the close box asks";
  EXPECT_TRUE(Document().IsModified());

  m_questionAnswers.push_back(IDNO);
  StandInSession logout(true);
  m_app->OnCommitDataRequest(logout);
  QEvent quit(QEvent::Quit);
  QGuiApplication::sendEvent(qApp, &quit);
  EXPECT_FALSE(Frame()->isVisible());
  EXPECT_EQ(m_questions.size(), 3u) << "the quit that ends the session asks no second time";
  EXPECT_EQ(ReadFile(m_tone), m_original);
}

TEST_F(ModifiedDocumentTest, TheSessionsEndAsksNothingOfAnUnmodifiedDocument) {
  StandInSession session(true);
  m_app->OnCommitDataRequest(session);
  EXPECT_TRUE(m_questions.empty());
  EXPECT_EQ(session.m_cancelled, 0);
}

// Qt's own session manager reaches the handler. Offscreen it allows no asking: the end goes on and
// the window closes without a question.
TEST_F(ModifiedDocumentTest, QtsSessionManagerReachesTheHandler) {
  auto* manager = qApp->findChild<QSessionManager*>();
  if (!manager) GTEST_SKIP() << "no session manager here";
  if (manager->allowsInteraction()) GTEST_SKIP() << "this platform's session manager allows asking";
  Edit();
  emit qApp->commitDataRequest(*manager);
  Frame()->close();
  EXPECT_FALSE(Frame()->isVisible());
  EXPECT_TRUE(m_questions.empty());
}

// A termination signal ends the program as before: no question, the window is not closed through
// its close box, the loop ends and the shutdown sweeps.
TEST_F(ModifiedDocumentTest, ATerminationSignalEndsTheLoopWithoutAsking) {
  Edit();
  QuitOnTerminationSignals();
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_EQ(RunEventLoop(), 0) << "the signal ended the loop";
  EXPECT_TRUE(m_questions.empty());
  EXPECT_EQ(ReadFile(m_tone), m_original);
  EXPECT_EQ(Stop(), 0);
  EXPECT_TRUE(m_programDir.Entries().empty()) << "swept";
}

// The question box as the user sees it: the question, its three buttons, Yes by default; each
// button and Esc give their answer.
struct BoxCase {
  const char* name;
  const char* button;  // null: Esc
  int answer;
};
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class QuestionBoxTest : public kt_test::ShellTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(QuestionBoxTest, ShowsTheQuestionWithItsButtonsAndGivesTheAnswer) {
  SetQuestionBoxHookForTesting(nullptr);
  ASSERT_EQ(Start(), 1);
  QString text, title;
  QStringList buttons;
  QString defaultButton;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    text = box->text();
    title = box->windowTitle();
    icon = box->icon();
    for (QAbstractButton* button : box->buttons()) buttons.push_back(button->text());
    if (box->defaultButton()) defaultButton = box->defaultButton()->text();
    for (QAbstractButton* button : box->buttons()) {
      if (GetParam().button && button->text() == QString::fromUtf8(GetParam().button)) button->click();
    }
    if (!GetParam().button) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(box, &escape);
    }
    if (box->isVisible()) box->done(-1);  // never hangs the suite
  });
  const int answer = ShowQuestionBox("無題 への変更を保存しますか?");
  EXPECT_EQ(text, QString::fromUtf8("無題 への変更を保存しますか?"));
  EXPECT_EQ(title, QString::fromUtf8("kelvane_tezusdi"));
  EXPECT_EQ(icon, QMessageBox::Question);
  buttons.sort();
  QStringList expected{QString::fromUtf8("はい"), QString::fromUtf8("いいえ"), QString::fromUtf8("キャンセル")};
  expected.sort();
  EXPECT_EQ(buttons, expected);
  EXPECT_EQ(defaultButton, QString::fromUtf8("はい"));
  EXPECT_EQ(answer, GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Buttons, QuestionBoxTest,
                         ::testing::Values(BoxCase{"yes", "はい", IDYES}, BoxCase{"no", "いいえ", IDNO},
                                           BoxCase{"cancel", "キャンセル", IDCANCEL}, BoxCase{"escape", nullptr, IDCANCEL}),
                         kt_test::CaseName());

}  // namespace
