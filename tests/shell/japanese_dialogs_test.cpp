// The window's file dialogs speak Japanese whatever the user's locale: Qt's own dialogs (never
// the desktop's, which speak the user's language), with Qt's Japanese texts, and Import's dialog
// titled as its command rather than as File Open.
#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "res/command_ids.h"
#include "shell_fixture.h"
#include "support/case_names.h"
#include "support/env_scope.h"

namespace {

// What a file dialog showed: its title and every text a user reads in it (labels, buttons and
// their tips, the file type).
struct ShownDialog {
  bool shown = false;
  bool qtsOwn = false;
  bool namesOnly = false;
  QLocale::Language language = QLocale::AnyLanguage;
  QString title;
  QString acceptButton;
  QStringList texts;
};

// Runs the handler on the next modal dialog of this kind once it shows.
template <typename Dialog>
void WhenShown(std::function<void(Dialog*)> handler) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, handler] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    poll->stop();
    poll->deleteLater();
    handler(dialog);
  });
  poll->start(10);
}

// Notes what the next file dialog shows, then cancels it.
void NoteAndCancelTheNextDialog(ShownDialog& shown) {
  WhenShown<QFileDialog>([&shown](QFileDialog* dialog) {
    shown.shown = true;
    shown.qtsOwn = dialog->testOption(QFileDialog::DontUseNativeDialog);
    shown.namesOnly = dialog->viewMode() == QFileDialog::List;
    shown.language = dialog->locale().language();
    shown.title = dialog->windowTitle();
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      if (label->isVisibleTo(dialog) && !label->text().isEmpty()) shown.texts << label->text();
    }
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
      if (!button->isVisibleTo(dialog)) continue;
      if (!button->text().isEmpty()) shown.texts << button->text();
      if (!button->toolTip().isEmpty()) shown.texts << button->toolTip();
    }
    for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>()) {
      for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) shown.acceptButton = button->text();
      }
    }
    for (QComboBox* box : dialog->findChildren<QComboBox*>()) {
      // The folder box shows a path, which is the user's own text.
      if (box->isVisibleTo(dialog) && !box->currentText().startsWith(QLatin1Char('/'))) {
        shown.texts << box->currentText();
      }
    }
    dialog->reject();
  });
}

// A text in English: any word of two or more Latin letters.
bool HasEnglishWord(const QString& text) {
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
  return word.match(text).hasMatch();
}

struct DialogCase {
  const char* name;
  unsigned command;
  const char* title;
  const char* acceptButton;
};
void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class CLocaleTest : public kt_test::ShellTest {
 protected:
  // The program's own run (as main starts it) on the file, with the window's commands given in
  // turn once it runs, then Exit. Its exit code.
  int RunProgram(std::string file, const std::vector<unsigned>& commands) {
    EXPECT_NE(QLocale::system().language(), QLocale::Japanese) << "the locale must not be Japanese here";
    m_app = std::make_unique<CKelvane_tezusdiApp>();
    QTimer::singleShot(0, [&] {
      for (unsigned command : commands) Frame()->ExecuteCommand(command);
      Frame()->ExecuteCommand(ID_APP_EXIT);
    });
    static char program[] = "kelvane_tezusdi";
    char* argv[] = {program, file.data(), nullptr};
    const int code = m_app->Run(2, argv);
    m_app.reset();
    EXPECT_NE(QLocale().language(), QLocale::Japanese) << "Qt's default locale is given back after the run";
    return code;
  }

  // A user whose locale is not Japanese: the plain C locale of a fresh system or a container.
  kt_test::EnvScope m_locale{"LC_ALL", "C.UTF-8"};
  kt_test::EnvScope m_language{"LANGUAGE", std::nullopt};
};

class JapaneseDialogsTest : public CLocaleTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(JapaneseDialogsTest, UnderTheCLocaleTheDialogIsQtsOwnInJapanese) {
  const DialogCase& c = GetParam();
  const std::string sample = Sample();
  if (sample.empty()) GTEST_SKIP() << "lame is missing";

  ShownDialog shown;
  NoteAndCancelTheNextDialog(shown);
  EXPECT_EQ(RunProgram(sample, {c.command}), 0);

  ASSERT_TRUE(shown.shown) << c.name << ": no file dialog showed";
  EXPECT_TRUE(shown.qtsOwn) << "the desktop's dialog would speak the user's language";
  EXPECT_EQ(shown.language, QLocale::Japanese) << "the types of files are named in Japanese";
  EXPECT_TRUE(shown.namesOnly) << "the details' dates would be written in the C locale";
  EXPECT_EQ(shown.title.toStdString(), c.title);
  EXPECT_EQ(shown.acceptButton.toStdString(), c.acceptButton);
  EXPECT_GE(shown.texts.size(), 8) << "labels, buttons, tips and the file type";
  for (const QString& text : shown.texts) EXPECT_FALSE(HasEnglishWord(text)) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, JapaneseDialogsTest,
    ::testing::Values(DialogCase{"Open", ID_FILE_OPEN, "開く", "開く(&O)"},
                      DialogCase{"SaveAs", ID_FILE_SAVE_AS, "名前を付けて保存", "保存(&S)"},
                      DialogCase{"Import", ID_IMPORT, "インポート", "開く(&O)"}),
    kt_test::CaseName());

// Saving over a file, Qt's own dialog asks first, in Japanese too; answered no, nothing is saved.
TEST_F(CLocaleTest, SaveAsAsksInJapaneseBeforeReplacingAFile) {
  const std::string sample = Sample();
  if (sample.empty()) GTEST_SKIP() << "lame is missing";
  kt_test::TempDir folder;
  const std::string existing = folder / "1.mp3";
  const kt_test::Bytes before = {'k', 'e', 'e', 'p'};
  kt_test::WriteFile(existing, before);

  QString question;
  QStringList answers;
  WhenShown<QFileDialog>([&](QFileDialog* dialog) {
    WhenShown<QMessageBox>([&](QMessageBox* box) {
      question = box->text();
      for (QAbstractButton* button : box->buttons()) answers << button->text();
      box->button(QMessageBox::No)->click();
    });
    dialog->selectFile(QString::fromStdString(existing));
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    if (!buttons) ADD_FAILURE() << "no buttons in the save dialog";
    for (QAbstractButton* button : buttons ? buttons->buttons() : QList<QAbstractButton*>{}) {
      if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) button->click();  // asks first
    }
    dialog->reject();  // answered no, the dialog stayed
  });
  EXPECT_EQ(RunProgram(sample, {ID_FILE_SAVE_AS}), 0);

  ASSERT_FALSE(question.isEmpty()) << "no question before replacing " << existing;
  EXPECT_TRUE(question.contains(QStringLiteral("1.mp3"))) << question.toStdString();
  EXPECT_FALSE(HasEnglishWord(QString(question).remove(QStringLiteral("1.mp3")))) << question.toStdString();
  answers.sort();
  EXPECT_EQ(answers, (QStringList{QStringLiteral("いいえ(&N)"), QStringLiteral("はい(&Y)")}));
  EXPECT_EQ(kt_test::ReadFile(existing), before) << "answered no, the file stays";
}

}  // namespace
