// Save As in the window refuses what the platform refuses: a write-protected file stays as it is.
#include <sys/stat.h>

#include "framework/error_report.h"
#include "res/command_ids.h"
#include "shell_fixture.h"

namespace {

using kt_test::Bytes;

class SaveRefusalsTest : public kt_test::ShellTest {
 protected:
  kt_test::TempDir m_files;
};

TEST_F(SaveRefusalsTest, SaveAsOntoAWriteProtectedFileIsRefusedWithTheReason) {
  const std::string source = m_files / "in.mp3";
  kt_test::WriteFile(source, kt_test::FrameStream(20, 418));
  const std::string target = m_files / "protected.mp3";
  // Known bytes, so the comparison after the refusal shows whether the target was overwritten or
  // truncated.
  kt_test::WriteFile(target, Bytes{1, 2, 3});
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  ASSERT_EQ(Start({source}), 1);
  m_dialogAnswers.push_back(target);
  Frame()->ExecuteCommand(ID_FILE_SAVE_AS);
  // This has to end the test on failure, because the next line indexes m_boxes[0].
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0], target + " に保存できません: 読み取り専用のファイルです");
  EXPECT_EQ(kt_test::ReadFile(target), (Bytes{1, 2, 3}));
  // A refused save must leave the document under its old path, not switch it to the target.
  EXPECT_EQ(m_app->GetDocTemplate()->GetDocument()->GetPathName(), source);
}

}  // namespace
