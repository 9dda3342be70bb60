// A file of 4 GiB or more cannot be addressed with the program's 32-bit positions: File Open
// refuses it in the window's real error box (not the test hook), naming the file and the reason,
// and makes no working file. The box's text is printed, so bench/large_files can show it.
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "res/command_ids.h"
#include "shell_fixture.h"

namespace {

struct SeenBox {
  bool shown = false;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Watches for the modal message box, keeps what it says and closes it with its default button.
void AnswerTheNextMessageBox(SeenBox& seen) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, &seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    seen.shown = true;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    timer->stop();
    timer->deleteLater();
    box->accept();
  });
  timer->start(10);
}

class LargeFileRefusalTest : public kt_test::ShellTest {};

TEST_F(LargeFileRefusalTest, FileOpenOfFourGiBShowsTheReasonInTheErrorBox) {
  kt_test::TempDir files;
  const std::string big = files / "four GiB.mp3";
  if (!kt_test::MakeSparseFile(big, 4294967296ull)) GTEST_SKIP() << "no sparse file of 4 GiB here";

  ASSERT_EQ(Start(), 1);
  SetErrorBoxHookForTesting(nullptr);  // the real box
  SeenBox seen;
  AnswerTheNextMessageBox(seen);
  m_dialogAnswers.push_back(big);
  Frame()->ExecuteCommand(ID_FILE_OPEN);

  ASSERT_TRUE(seen.shown) << "no error box";
  EXPECT_EQ(seen.text, QString::fromUtf8(big + " を開けません: 4 GiB 以上のファイルは扱えません"));
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.title, QString::fromUtf8("kelvane_tezusdi"));
  std::printf("error box: [%s] %s\n", seen.title.toUtf8().constData(), seen.text.toUtf8().constData());

  EXPECT_FALSE(View()->Session().IsFileLoaded());
  EXPECT_TRUE(Frame()->isVisible()) << "the program goes on";
  EXPECT_EQ(m_programDir.Entries(), std::vector<std::string>{}) << "no working file for a refused source";
}

}  // namespace
