// The window and the driver at once, in one working folder, on sources of the same name.
#include <filesystem>

#include "res/command_ids.h"
#include "shell_fixture.h"
#include "support/cli_runner.h"

namespace {

using kt_test::Bytes;
namespace fs = std::filesystem;

class RunsAtOnceTest : public kt_test::ShellTest {
 protected:
  // Creates the parent folder before writing, so sources may share a file name in different
  // folders, as "a/song.mp3" and "b/song.mp3" do.
  std::string Source(const std::string& relative, const Bytes& bytes) {
    const std::string path = m_files / relative;
    fs::create_directories(fs::path(path).parent_path());
    kt_test::WriteFile(path, bytes);
    return path;
  }
  kt_test::TempDir m_files;
};

TEST_F(RunsAtOnceTest, TheWindowSavesItsOwnFileAfterADriverOnTheSameNameEnded) {
  // The tag sits at the end here and at the front in the other source, and the frames differ too,
  // so a byte comparison tells the two files' pieces apart.
  const Bytes mine = kt_test::Concat({kt_test::FrameStream(120, 418), kt_test::Id3v1Tag("window", "", "", "", "", 3)});
  const Bytes theirs = kt_test::Concat({kt_test::Id3v2Tag(30), kt_test::FrameStream(90, 300)});
  const std::string a = Source("a/song.mp3", mine);
  const std::string b = Source("b/song.mp3", theirs);
  ASSERT_EQ(Start({a}), 1);
  ASSERT_TRUE(View()->Session().IsFileLoaded());

  // The driver, from the window's working folder, runs and sweeps while the window is open.
  const std::string cli = kt_test::CopyCliInto(m_programDir.path());
  const std::string theirOut = m_files / "theirs.mp3";
  const kt_test::CommandOutput run = kt_test::RunCaptured({cli, "edit", b, "save=" + theirOut});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(kt_test::ReadFile(theirOut), theirs);

  const std::string target = m_files / "mine.mp3";
  // Queued before the command runs, since a dialog that finds the queue empty answers IDCANCEL.
  m_dialogAnswers.push_back(target);
  Frame()->ExecuteCommand(ID_FILE_SAVE_AS);
  EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
  EXPECT_EQ(kt_test::ReadFile(target), mine) << "the window saved another run's pieces";

  // Stopping here runs ExitInstance before the folder is listed; TearDown's own Stop then finds no
  // application and returns 0.
  Stop();
  EXPECT_EQ(kt_test::EntriesBesideProgram(m_programDir.path()), std::vector<std::string>{"kelvane_tezusdi-cli"});
}

}  // namespace
