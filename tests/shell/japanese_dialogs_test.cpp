// The window's file dialogs speak Japanese whatever the user's locale: Qt's own dialogs (never
// the desktop's, which speak the user's language), with Qt's Japanese texts, and Import's dialog
// titled as its command rather than as File Open.
#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QTimer>
#include <string>

#include "editor/command_ids.h"
#include "shell_fixture.h"
#include "support/case_names.h"
#include "support/env_scope.h"

namespace {

// What a file dialog showed: its title and every text a user reads in it (labels, buttons and
// their tips, the file type).
struct ShownDialog {
  bool shown = false;
  bool qtsOwn = false;
  QString title;
  QString acceptButton;
  QStringList texts;
};

// Notes what the next file dialog shows, then cancels it.
void NoteAndCancelTheNextDialog(ShownDialog& shown) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, &shown] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    poll->stop();
    poll->deleteLater();
    shown.shown = true;
    shown.qtsOwn = dialog->testOption(QFileDialog::DontUseNativeDialog);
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
  poll->start(10);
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

class JapaneseDialogsTest : public kt_test::ShellTest, public ::testing::WithParamInterface<DialogCase> {
 protected:
  // A user whose locale is not Japanese: the plain C locale of a fresh system or a container.
  kt_test::EnvScope m_locale{"LC_ALL", "C.UTF-8"};
  kt_test::EnvScope m_language{"LANGUAGE", std::nullopt};
};

// The program's own run (as main starts it): the dialog opens from its command on the file given.
TEST_P(JapaneseDialogsTest, UnderTheCLocaleTheDialogIsQtsOwnInJapanese) {
  const DialogCase& c = GetParam();
  ASSERT_NE(QLocale::system().language(), QLocale::Japanese) << "the locale must not be Japanese here";
  const std::string sample = Sample();
  if (sample.empty()) GTEST_SKIP() << "lame is missing";

  ShownDialog shown;
  m_app = std::make_unique<CKelvane_tezusdiApp>();
  QTimer::singleShot(0, [&] {
    NoteAndCancelTheNextDialog(shown);
    Frame()->ExecuteCommand(c.command);
    Frame()->ExecuteCommand(ID_APP_EXIT);
  });
  static char program[] = "kelvane_tezusdi";
  std::string file = sample;
  char* argv[] = {program, file.data(), nullptr};
  EXPECT_EQ(m_app->Run(2, argv), 0);
  m_app.reset();

  ASSERT_TRUE(shown.shown) << c.name << ": no file dialog showed";
  EXPECT_TRUE(shown.qtsOwn) << "the desktop's dialog would speak the user's language";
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

}  // namespace
