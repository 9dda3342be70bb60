// save= of the driver: what is refused, with which reason, and two saves to one target at once.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "support/cli_runner.h"
#include "support/env_scope.h"
#include "support/test_files.h"

using kt_test::Bytes;
namespace fs = std::filesystem;

namespace {

// Runs the driver's edit command with a save= step and checks both its report and what has become
// of the target. The refusal tests put a target in place, save to it and compare standard error
// with the full line built by Refusal, then look at the target again. The last test starts two
// drivers side by side and accepts either one's result, provided it is whole. The tests share one
// source file, written by the constructor together with the private copy of the program.
class DriverSaveTest : public ::testing::Test {
 protected:
  // Members are set up in the order they are declared, so m_configDir must stay above m_config and
  // m_work above m_source. By the time the body runs, the source path and its content are ready to
  // be written.
  DriverSaveTest() : m_config("XDG_CONFIG_HOME", m_configDir.path()) {
    m_cli = kt_test::CopyCliInto(m_bin.path());
    kt_test::WriteFile(m_source, m_content);
  }
  kt_test::CommandOutput Save(const std::string& target) const {
    return kt_test::RunCaptured({m_cli, "edit", m_source, "save=" + target});
  }
  // The target appears twice, once as the step that failed and once inside the message. Comparing
  // the whole line also catches extra output on standard error.
  std::string Refusal(const std::string& target, const std::string& reason) const {
    return "kelvane_tezusdi-cli: save=" + target + ": " + target + " に保存できません: " + reason + "\n";
  }

  kt_test::TempDir m_bin, m_work, m_configDir;
  kt_test::EnvScope m_config;
  std::string m_cli;
  std::string m_source = m_work / "in.mp3";
  Bytes m_content = kt_test::Concat({kt_test::FrameStream(40, 418), kt_test::Id3v1Tag("t", "", "", "", "", 1)});
};

TEST_F(DriverSaveTest, AWriteProtectedTargetIsRefused) {
  const std::string target = m_work / "protected.mp3";
  kt_test::WriteFile(target, Bytes{1});
  // The mode of the file alone does not stop a save that renames a new file over it, since that
  // needs write permission on the folder. Root can write to such a file as well, and this test is
  // not skipped for root, so the refusal is expected there too.
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  const kt_test::CommandOutput run = Save(target);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, Refusal(target, "the file is read-only"));
  EXPECT_EQ(kt_test::ReadFile(target), Bytes{1});
}

// Opening a FIFO for writing can block until a reader comes, and renaming a file over it would
// destroy it. The refusal must therefore come before either happens.
TEST_F(DriverSaveTest, AFifoIsRefusedAndStaysAFifo) {
  const std::string fifo = m_work / "fifo.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const kt_test::CommandOutput run = Save(fifo);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, Refusal(fifo, "not a regular file"));
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(DriverSaveTest, ADeviceIsRefusedAndStaysADevice) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root makes device nodes";
  const std::string device = m_work / "null";
  ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  const kt_test::CommandOutput run = Save(device);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, Refusal(device, "not a regular file"));
  // lstat looks at the node itself, which shows that it was not replaced by a regular file.
  struct stat st {};
  ASSERT_EQ(::lstat(device.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A relative target needs a current folder; without one nothing lands in "/".
TEST_F(DriverSaveTest, ARelativeTargetWithoutACurrentFolderIsRefused) {
  const std::string gone = m_work / "gone";
  fs::create_directory(gone);
  // The shell enters the folder, removes it and then becomes the driver, which so starts in a
  // folder that no longer exists. The arguments after the script arrive as $0, $1 and $2: the
  // folder, the program and the source.
  const kt_test::CommandOutput run = kt_test::RunCaptured(
      {"sh", "-c", "cd \"$0\" && rmdir \"$0\" && exec \"$1\" edit \"$2\" save=rel-save-test.mp3", gone, m_cli, m_source});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, Refusal("rel-save-test.mp3", "the current folder cannot be found: No such file or directory"));
  EXPECT_FALSE(kt_test::FileExists("/rel-save-test.mp3"));
}

// A file the user may write, in a folder where the user may make nothing: said, and unchanged.
TEST_F(DriverSaveTest, AFolderWhereNoNewFileCanBeMadeIsReported) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // The other user owns home, which gives the driver a place it can write to, while closed stays
  // with root.
  kt_test::TempDir home, closed;
  ASSERT_EQ(::chown(home.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // Mode 0755 lets the other user enter and read these folders but not create anything in them.
  for (const std::string& folder : {m_work.path(), m_bin.path(), closed.path()}) ::chmod(folder.c_str(), 0755);
  ::chmod(m_source.c_str(), 0644);
  const std::string target = closed / "theirs.mp3";
  kt_test::WriteFile(target, Bytes{5});
  ASSERT_EQ(::chown(target.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // Dropping the supplementary groups keeps root's groups from granting access. XDG_STATE_HOME is
  // removed so that a value inherited from the test's surroundings does not point the driver
  // elsewhere.
  const kt_test::CommandOutput run = kt_test::RunCaptured(
      {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
       "--clear-groups", "env", "-u", "XDG_STATE_HOME", "HOME=" + home.path(), m_cli, "edit", m_source,
       "save=" + target});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, Refusal(target, "cannot make a new file in " + closed.path() + "/: Permission denied"));
  EXPECT_EQ(kt_test::ReadFile(target), Bytes{5});
}

// Two drivers save different content to one target at once, again and again: the target is
// always one of them whole, and a run that did not save says why.
TEST_F(DriverSaveTest, TwoSavesToOneTargetAtOnce) {
  const std::string other = m_work / "other.mp3";
  // 4000 * 300 = 1200000 bytes against 40 * 418 + 128 = 16848, so a mixture or a cut-off copy
  // matches neither content.
  const Bytes otherContent = kt_test::FrameStream(4000, 300);
  kt_test::WriteFile(other, otherContent);
  const std::string target = m_work / "target.mp3";
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // One byte that belongs to neither content: if it is still there after the round, no save
    // reached the target.
    kt_test::WriteFile(target, Bytes{0});
    const std::string errA = m_work / "err-a", errB = m_work / "err-b";
    // Both children are started before either is waited for, so that their saves can overlap. If
    // the shell cannot be started, _exit ends the child without running the test program's own
    // exit handlers.
    pid_t a = ::fork();
    if (a == 0) {
      ::execl("/bin/sh", "sh", "-c", "exec \"$0\" edit \"$1\" save=\"$2\" 2>\"$3\"", m_cli.c_str(), m_source.c_str(),
              target.c_str(), errA.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    pid_t b = ::fork();
    if (b == 0) {
      ::execl("/bin/sh", "sh", "-c", "exec \"$0\" edit \"$1\" save=\"$2\" 2>\"$3\"", m_cli.c_str(), other.c_str(),
              target.c_str(), errB.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int statusA = 0, statusB = 0;
    ASSERT_EQ(::waitpid(a, &statusA, 0), a);
    ASSERT_EQ(::waitpid(b, &statusB, 0), b);
    const Bytes now = kt_test::ReadFile(target);
    EXPECT_TRUE(now == m_content || now == otherContent) << "the target is not whole";
    // Both runs may succeed, one after the other. A run that fails must name the other run as the
    // reason, so a crash or a failed start does not pass as a lost race.
    for (auto [status, err] : {std::pair{statusA, errA}, {statusB, errB}}) {
      ASSERT_TRUE(WIFEXITED(status));
      const Bytes text = kt_test::ReadFile(err);
      if (WEXITSTATUS(status) != 0) {
        EXPECT_NE(std::string(text.begin(), text.end()).find("in use by another run"), std::string::npos)
            << std::string(text.begin(), text.end());
      }
    }
    EXPECT_TRUE(WEXITSTATUS(statusA) == 0 || WEXITSTATUS(statusB) == 0) << "neither run saved";
  }
  // After ten rounds the folder holds the inputs, the target and the two error logs of this test,
  // and no temporary file of a save.
  EXPECT_EQ(kt_test::EntriesBesideProgram(m_work.path()),
            (std::vector<std::string>{"err-a", "err-b", "in.mp3", "other.mp3", "target.mp3"}));
}

}  // namespace
