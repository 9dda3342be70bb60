// The window installed (no build tree marker) with a working folder it must not use: it does not
// start, and says why, naming the folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/cli_runner.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Runs a copy of the built program as a separate process, with its state folder pointed at a
// directory that everyone may write to. The start must fail, give the same reason on standard
// error and in the error box log, and leave the folder empty.
TEST(WindowWorkingFolderTest, AFolderOthersMayWriteStopsTheStartWithTheReason) {
  kt_test::TempDir installed, state, files;
  const std::string program = installed / "kelvane_tezusdi";
  fs::copy_file(std::string(KT_BIN_DIR) + "/kelvane_tezusdi", program);
  const std::string folder = state / "ostrel/kelvane/tezu/sdi";
  fs::create_directories(folder);
  // The mode is set explicitly because the umask normally takes write permission for others away
  // from a newly created folder, and the refusal depends on it.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  const std::string boxes = files / "boxes.txt";
  const kt_test::CommandOutput run = kt_test::RunCaptured({"env", "QT_QPA_PLATFORM=offscreen",
                                                           "XDG_STATE_HOME=" + state.path(),
                                                           "XDG_CONFIG_HOME=" + files.path(),
                                                           "KT_ERROR_BOX_LOG=" + boxes, program});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("作業フォルダ " + folder + "/: ほかのユーザーが書き込めます"), std::string::npos) << run.err;
  const kt_test::Bytes box = kt_test::ReadFile(boxes);
  EXPECT_NE(std::string(box.begin(), box.end()).find("作業フォルダ " + folder + "/: ほかのユーザーが書き込めます"),
            std::string::npos)
      << "the same reason in the error box";
  EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
