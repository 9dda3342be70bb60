// Each run's working files are its own: runs at once, planted links, the working folder outside
// the build tree, and the driver told to stop.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "editor/range_tags.h"
#include "engine/mpeg_work_file.h"
#include "framework/file.h"
#include "framework/program_dir.h"
#include "support/cli_runner.h"
#include "support/env_scope.h"
#include "support/test_files.h"

// Runs the command-line driver as real child processes and checks which working files it creates,
// shares and removes, and what it saves. The base fixture gives each test a private copy of the
// program plus its own config and state folders, passed through environment variables that the
// children inherit. Tests that need a run to be alive start it in the background, poll a folder
// until an expected name appears, then signal or wait for it. The others run the driver to its end
// and compare exit status, error text and saved bytes. Polling before signalling matters, because
// a signal sent too early would hit a run that has not yet created its files.
extern char** environ;

using kt_test::Bytes;
using kt_test::FrameStream;
namespace fs = std::filesystem;

namespace {

// A driver started in the background, its standard error kept in a file.
class BackgroundRun {
 public:
  // Standard input and output go to /dev/null, so a run can neither wait on the terminal nor mix
  // its output into the test's. A failed spawn is not reported here: callers check started().
  BackgroundRun(const std::vector<std::string>& argv, const std::string& errPath) {
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    // The pointers lead into argv's own strings, which stay alive for the whole constructor; the
    // spawn interface takes char* const[], hence the cast.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The argument array must end with a null pointer.
    args.push_back(nullptr);
    // posix_spawnp returns an error number instead of setting -1, and the pid is unspecified after
    // a failure, so it is reset to keep the m_pid > 0 checks valid.
    if (::posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) m_pid = -1;
    ::posix_spawn_file_actions_destroy(&actions);
  }
  // A test that leaves early through an ASSERT must not leave a driver running. SIGKILL cannot be
  // caught, so the Wait that follows ends, and it also reaps the child.
  ~BackgroundRun() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      Wait();
    }
  }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;
  bool started() const { return m_pid > 0; }
  // Reaches the driver alone, not the player it started, because a positive pid names one process.
  // After Wait it does nothing.
  void Signal(int signalNumber) const {
    if (m_pid > 0) ::kill(m_pid, signalNumber);
  }
  // The exit status, 128 + the signal that killed it, or -1.
  int Wait() {
    // A second call, such as the destructor's after an explicit Wait, returns the stored status
    // instead of waiting for a child already reaped.
    if (m_pid <= 0) return m_status;
    int status = 0;
    if (::waitpid(m_pid, &status, 0) == m_pid) {
      // A driver killed by SIGTERM and one that exits with 143 (128 + 15) both give 143, as in a
      // shell.
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }
    // Once reaped, the pid may be given to an unrelated process, so it is forgotten before a later
    // Signal could use it.
    m_pid = -1;
    return m_status;
  }

 private:
  pid_t m_pid = -1;
  int m_status = -1;
};

std::string TextOf(const std::string& path) {
  const Bytes bytes = kt_test::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Polls every 10 ms up to 1000 times, so it gives up after about ten seconds.
bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    if (kt_test::FileExists(path)) return true;
    ::usleep(10000);
  }
  return false;
}

// Keeps the names the engine itself recognises as working files for any range tag, so the program
// file and other entries are not counted.
std::vector<std::string> WorkingFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : kt_test::EntriesBesideProgram(folder)) {
    if (CMpegWorkFile::IsWorkingFileName(name, range_tag::kAll)) names.push_back(name);
  }
  return names;
}

// Two sources that differ in every part, tags included, so a save with the other's pieces shows.
Bytes SourceA() { return kt_test::Concat({FrameStream(300, 418), kt_test::Id3v1Tag("A", "run a", "", "", "", 1)}); }
// 200 frames of 300 bytes behind an ID3v2 tag, against 300 frames of 418 bytes and no leading tag
// in the other source: head, audio and tail each differ.
Bytes SourceB() {
  return kt_test::Concat({kt_test::Id3v2Tag(40), FrameStream(200, 300), kt_test::Id3v1Tag("B", "run b", "", "", "", 2)});
}

class WorkingFilesTest : public ::testing::Test {
 protected:
  // The two environment scopes take paths from the temporary folders, so the folders must be
  // declared before them. Destruction runs the other way, and the scopes end before their folders
  // go.
  WorkingFilesTest() : m_config("XDG_CONFIG_HOME", m_configDir.path()), m_state("XDG_STATE_HOME", m_stateDir.path()) {
    m_cli = kt_test::CopyCliInto(m_bin.path());
  }
  // Play starts this player with these arguments (no file).
  void SetPlayer(const std::string& app, const std::string& format) {
    const std::string folder = m_configDir / "ostrel/kelvane/tezu/sdi";
    fs::create_directories(folder);
    // The stream is a temporary that is closed at the end of this statement, so the settings are
    // on disk before a driver is started.
    std::ofstream(folder + "/kelvane_tezusdi.ini") << "[ostrel\\kelvane\\tezu\\sdi]\nplayer_app=" << app
                                                    << "\nplayer_format=" << format << "\n";
  }
  // Creates the parent folders, so two sources can share the name song.mp3 in different folders,
  // as a/song.mp3 and b/song.mp3 do.
  std::string Source(const std::string& relative, const Bytes& bytes) {
    const std::string path = m_work / relative;
    fs::create_directories(fs::path(path).parent_path());
    kt_test::WriteFile(path, bytes);
    return path;
  }
  std::vector<std::string> Edit(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {m_cli, "edit"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  kt_test::TempDir m_bin, m_work, m_configDir, m_stateDir;
  kt_test::EnvScope m_config, m_state;
  std::string m_cli;
};

// With sameSource both runs open one path; without it they open two files of equal name, whose
// working names would then collide in the shared program folder.
struct SourcePair {
  const char* name;
  bool sameSource;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const SourcePair& pair, std::ostream* os) { *os << pair.name; }

class TwoRunsTest : public WorkingFilesTest, public ::testing::WithParamInterface<SourcePair> {};

// Run a ends (and sweeps) while run b waits in its player; some of the a runs are killed or told
// to stop on the way. Every save holds its own run's content or its run failed; nothing is left.
TEST_P(TwoRunsTest, EverySaveHoldsItsOwnRunsContent) {
  // Both runs use the same program copy, hence the same working folder, which is what makes them
  // compete for names.
  const std::string a = Source("a/song.mp3", SourceA());
  const std::string b = GetParam().sameSource ? a : Source("b/song.mp3", SourceB());
  SetPlayer("/bin/sleep", "0.3");
  const std::string outA = m_work / "out-a.mp3", outB = m_work / "out-b.mp3";
  auto stepsA = [&] { return Edit({a, "select=0.2:0.6", "extract", "save=" + outA}); };
  auto stepsB = [&] { return Edit({b, "select=0.5:1", "remove-before", "play", "save=" + outB}); };

  // What each run saves alone.
  ASSERT_EQ(kt_test::RunCaptured(stepsA()).status, 0);
  ASSERT_EQ(kt_test::RunCaptured(stepsB()).status, 0);
  // These runs had the folder to themselves, so their output is the reference for the rounds
  // below.
  const Bytes aloneA = kt_test::ReadFile(outA), aloneB = kt_test::ReadFile(outB);
  ASSERT_FALSE(aloneA.empty());
  // If both references were equal, a save made from the other run's pieces would go unnoticed.
  ASSERT_NE(aloneA, aloneB);

  for (int round = 0; round < 9; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Without this a file from an earlier round could pass for this round's save.
    fs::remove(outA);
    fs::remove(outB);
    BackgroundRun runB(stepsB(), m_work / "err-b.txt");
    ASSERT_TRUE(runB.started());
    BackgroundRun runA(stepsA(), m_work / "err-a.txt");
    ASSERT_TRUE(runA.started());
    // Rounds 0, 3 and 6 let run a finish. Rounds 1, 4 and 7 send SIGKILL after 3, 12 and 21 ms,
    // rounds 2, 5 and 8 send SIGTERM after 6, 15 and 24 ms, so the signal lands at different
    // steps.
    if (round % 3 != 0) {
      ::usleep(static_cast<useconds_t>(round * 3000));
      runA.Signal(round % 3 == 1 ? SIGKILL : SIGTERM);
    }
    const int statusA = runA.Wait();
    const int statusB = runB.Wait();
    EXPECT_EQ(statusB, 0) << TextOf(m_work / "err-b.txt");
    EXPECT_EQ(kt_test::ReadFile(outB), aloneB) << "run b saved other content than its own";
    // A signalled run can still end with 0 when it finished first. It is not reaped until Wait, so
    // the late signal cannot reach another process.
    if (statusA == 0) {
      EXPECT_EQ(kt_test::ReadFile(outA), aloneA) << "run a saved other content than its own";
    } else {
      EXPECT_TRUE(statusA == 128 + SIGKILL || statusA == 128 + SIGTERM) << statusA << TextOf(m_work / "err-a.txt");
      // The signal may arrive before the save or after it was completed, so no file and the whole
      // file are both accepted, but nothing in between.
      EXPECT_TRUE(!kt_test::FileExists(outA) || kt_test::ReadFile(outA) == aloneA) << "a stopped save left a part";
    }
  }
  // A run ended by SIGKILL cannot sweep for itself. The last such round is 7, so the runs of round
  // 8 have to remove what it left.
  EXPECT_EQ(WorkingFilesIn(m_bin.path()), std::vector<std::string>{}) << "the last run leaves nothing";
  EXPECT_EQ(kt_test::ReadFile(a), SourceA());
}

INSTANTIATE_TEST_SUITE_P(Sources, TwoRunsTest,
                         ::testing::Values(SourcePair{"SameNameInTwoFolders", false}, SourcePair{"SameSource", true}),
                         [](const ::testing::TestParamInfo<SourcePair>& param) { return std::string(param.param.name); });

TEST_F(WorkingFilesTest, NamesAnotherLiveRunHoldsAreLeftToIt) {
  const std::string source = Source("song.mp3", SourceA());
  // This test process is the other run: it holds the plain names and every clipboard range name.
  SetWorkingFolderForTesting(m_bin.path());
  // The three names the driver would take first for this source. The driver is a child process, so
  // to it these files belong to someone else.
  std::vector<std::string> held = {m_bin / "~song.mp3.thd", m_bin / "~song.mp3.tdt", m_bin / "~song.mp3.ttl"};
  for (const std::string& path : held) ASSERT_TRUE(kt_test::HoldNewFile(path));
  const std::string out = m_work / "out.mp3";
  // Copy leaves the data as it was, so the save must equal the source byte for byte.
  const kt_test::CommandOutput saved = kt_test::RunCaptured(Edit({source, "select=0:0.5", "copy", "save=" + out}));
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(kt_test::ReadFile(out), SourceA()) << "the run took other names";

  // A to Y are 25 letters, the same count the refusal message gives, so no clipboard range name is
  // left for the driver.
  for (char letter = 'A'; letter <= 'Y'; ++letter) {
    held.push_back(m_bin / (std::string("~$c") + letter + "song.mp3"));
    ASSERT_TRUE(kt_test::HoldNewFile(held.back()));
  }
  // The plain names are still held too, but the run above showed that this alone does not stop it;
  // the missing range name does.
  const kt_test::CommandOutput refused = kt_test::RunCaptured(Edit({source, "select=0.1:0.5", "copy"}));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("all 25 range file names for song.mp3 in " + m_bin.path() +
                             "/ are taken by other runs or other files"),
            std::string::npos)
      << refused.err;
  for (const std::string& path : held) EXPECT_TRUE(IsHeldByThisRun(path)) << path << " was taken from its run";
  // The sweep comes before the working folder is reset, while that setting still points at the
  // folder checked below.
  CMpegWorkFile::SweepTempFiles(range_tag::kAll);
  SetWorkingFolderForTesting(std::string());
  EXPECT_EQ(WorkingFilesIn(m_bin.path()), std::vector<std::string>{});
}

TEST_F(WorkingFilesTest, LinksPlantedAtWorkingNamesAreNeverFollowed) {
  const std::string source = Source("song.mp3", SourceA());
  const std::string victim = m_work / "victim";
  kt_test::WriteFile(victim, Bytes{1, 2, 3});
  // Every plain name and all 25 names of one range tag lead to the victim, so a create or truncate
  // that followed a link would change its three bytes.
  std::vector<std::string> names = {"~song.mp3.thd", "~song.mp3.tdt", "~song.mp3.ttl"};
  for (char letter = 'A'; letter <= 'Y'; ++letter) names.push_back(std::string("~$s") + letter + "song.mp3");
  for (const std::string& name : names) fs::create_symlink(victim, m_bin / name);
  // This link's target does not exist. A plain create would make the target, which the check for
  // made-through-a-link would show. Only letter A is taken, so other clipboard names stay free.
  fs::create_symlink(m_work / "made-through-a-link", m_bin / "~$cAsong.mp3");

  const std::string out = m_work / "out.mp3";
  // The selection covers the whole file, so extract keeps everything and the save must equal the
  // source.
  const kt_test::CommandOutput run =
      kt_test::RunCaptured(Edit({source, "select=0:1", "copy", "extract", "save=" + out}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(kt_test::ReadFile(out), SourceA());
  EXPECT_EQ(kt_test::ReadFile(victim), (Bytes{1, 2, 3})) << "written through a link";
  EXPECT_FALSE(kt_test::FileExists(m_work / "made-through-a-link"));
  EXPECT_EQ(WorkingFilesIn(m_bin.path()), std::vector<std::string>{});
}

class TerminationTest : public WorkingFilesTest, public ::testing::WithParamInterface<int> {};

TEST_P(TerminationTest, TheDriverSweepsAndExitsWithTheSignal) {
  const std::string source = Source("song.mp3", SourceA());
  // The player sleeps for 30 seconds, far longer than the steps up to the signal, so the driver is
  // still in its play step when the signal comes.
  SetPlayer("/bin/sleep", "30");
  const std::string out = m_work / "out.mp3";
  BackgroundRun run(Edit({source, "select=0:0.5", "play", "save=" + out}), m_work / "err.txt");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(WaitForFile(m_bin / "~song.mp3.thd")) << "the run never opened the file";
  // Play has written its range file just before it starts the player.
  for (int i = 0; i < 500 && WorkingFilesIn(m_bin.path()).size() < 4; ++i) ::usleep(10000);
  ::usleep(100000);
  // The loop above waited for four working files: the three plain ones, .thd, .tdt and .ttl, and
  // the range file made by play.
  run.Signal(GetParam());
  // 143 for SIGTERM, 130 for SIGINT and 129 for SIGHUP.
  EXPECT_EQ(run.Wait(), 128 + GetParam()) << TextOf(m_work / "err.txt");
  // Only the play file stays: the player, still running, holds it.
  const std::vector<std::string> left = WorkingFilesIn(m_bin.path());
  ASSERT_EQ(left.size(), 1u) << "the sweep did not run: " << ::testing::PrintToString(left);
  // rfind with position 0 can match only at the start, so a result of 0 means the name begins with
  // ~$p.
  EXPECT_EQ(left[0].rfind("~$p", 0), 0u) << left[0];
  // The save step stands after play in the command line, so a file here would mean the driver went
  // on after the signal.
  EXPECT_FALSE(kt_test::FileExists(out)) << "the steps after the signal ran";
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return std::string(param.param == SIGTERM ? "SIGTERM" : param.param == SIGINT ? "SIGINT" : "SIGHUP");
                         });

// The working folder outside the build tree.
class WorkingFolderTest : public WorkingFilesTest {
 protected:
  // The driver installed as it would be: no build tree marker beside it.
  std::string Installed() {
    const std::string folder = m_installed.path();
    // Overwriting lets a test call Installed more than once.
    fs::copy_file(m_cli, folder + "/kelvane_tezusdi-cli", fs::copy_options::overwrite_existing);
    return folder + "/kelvane_tezusdi-cli";
  }
  // The same path the driver builds from XDG_STATE_HOME, which the base fixture points at
  // m_stateDir.
  std::string UserFolder() const { return m_stateDir / "ostrel/kelvane/tezu/sdi"; }
  kt_test::TempDir m_installed;
};

TEST_F(WorkingFolderTest, AnInstalledProgramWorksInTheUsersOwnFolder) {
  const std::string program = Installed();
  const std::string source = Source("song.mp3", SourceA());
  SetPlayer("/bin/sleep", "1");
  BackgroundRun run({program, "edit", source, "select=0:1", "play"}, m_work / "err.txt");
  ASSERT_TRUE(WaitForFile(UserFolder() + "/~song.mp3.thd")) << TextOf(m_work / "err.txt");
  struct stat st {};
  ASSERT_EQ(::stat(UserFolder().c_str(), &st), 0);
  // The mask 07777 takes in the set-id and sticky bits as well, so the folder must be open to its
  // owner and carry no other bit.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(WorkingFilesIn(m_installed.path()), std::vector<std::string>{}) << "nothing beside the program";
  // The play step has run once its file is there: the player is started right after.
  auto playFileMade = [&] {
    const std::vector<std::string> files = WorkingFilesIn(UserFolder());
    return std::any_of(files.begin(), files.end(), [](const std::string& name) { return name.rfind("~$p", 0) == 0; });
  };
  // Waits up to about two seconds; the assertion after it asks again, so running out of tries is
  // reported as a failure.
  for (int i = 0; i < 200 && !playFileMade(); ++i) ::usleep(10000);
  ASSERT_TRUE(playFileMade()) << TextOf(m_work / "err.txt");
  ::usleep(100000);  // and the player started
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(), 128 + SIGTERM);
  // The play file stays while the player still runs; a later run sweeps it once the player ended.
  const std::vector<std::string> left = WorkingFilesIn(UserFolder());
  ASSERT_EQ(left.size(), 1u) << ::testing::PrintToString(left);
  EXPECT_EQ(left[0].rfind("~$p", 0), 0u) << left[0];

  const std::string out = m_work / "out.mp3";
  // Each pass is a complete run that gets a chance to sweep. The pauses alone add up to five
  // seconds over 100 passes, while the player sleeps for one, so the file must go well before the
  // loop runs out.
  for (int i = 0; i < 100 && !WorkingFilesIn(UserFolder()).empty(); ++i) {
    // With no editing step the save must match the source, even while the earlier run's play file
    // is still held.
    const kt_test::CommandOutput saved = kt_test::RunCaptured({program, "edit", source, "save=" + out});
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(kt_test::ReadFile(out), SourceA());
    if (!WorkingFilesIn(UserFolder()).empty()) ::usleep(50000);
  }
  EXPECT_EQ(WorkingFilesIn(UserFolder()), std::vector<std::string>{}) << "the player's file outlived the player";
}

TEST_F(WorkingFolderTest, AProgramFolderOfAnotherUserIsNotTheWorkingFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give the folder to another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // Root can normally write to this folder whoever owns it, so the outcome has to come from the
  // owner and not from a failed write.
  ASSERT_EQ(::chown(m_bin.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const std::string source = Source("song.mp3", SourceA());
  const std::string out = m_work / "out.mp3";
  const kt_test::CommandOutput saved = kt_test::RunCaptured(Edit({source, "select=0:1", "extract", "save=" + out}));
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(kt_test::ReadFile(out), SourceA());
  EXPECT_TRUE(fs::is_directory(UserFolder())) << "the per-user folder was used";
  // The program is still the only entry, so no working file was made beside it, not even one left
  // behind.
  EXPECT_EQ(kt_test::EntriesBesideProgram(m_bin.path()), std::vector<std::string>{"kelvane_tezusdi-cli"});
}

// Another user runs the build tree's program: a read-only folder to them, so their own is used.
TEST_F(WorkingFolderTest, AnotherUserOpensAndSavesThroughTheirOwnFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  // Stands in for the other user's home and is given to that user below, so the driver can create
  // its state folder there.
  kt_test::TempDir home;
  ::chmod(m_work.path().c_str(), 0755);
  ASSERT_EQ(::chown(home.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const std::string source = Source("song.mp3", SourceA());
  ::chmod(source.c_str(), 0644);
  const std::string outFolder = home / "out";
  // The save goes to a folder the other user owns, since the test's own work folder is only made
  // readable to them.
  ASSERT_EQ(::mkdir(outFolder.c_str(), 0755), 0);
  ASSERT_EQ(::chown(outFolder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ::chmod(m_bin.path().c_str(), 0755);
  // XDG_STATE_HOME is removed because the fixture's value would be inherited and would lead to the
  // test's state folder; without it the path is built from HOME.
  const kt_test::CommandOutput saved = kt_test::RunCaptured(
      {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
       "--clear-groups", "env", "-u", "XDG_STATE_HOME", "HOME=" + home.path(), m_cli, "edit", source,
       "select=0:1", "extract", "save=" + outFolder + "/out.mp3"});
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(kt_test::ReadFile(outFolder + "/out.mp3"), SourceA());
  const std::string own = home / ".local/state/ostrel/kelvane/tezu/sdi";
  struct stat st {};
  ASSERT_EQ(::stat(own.c_str(), &st), 0) << "the other user's own folder was not used";
  // The folder belongs to the user the driver ran as, which shows that the run itself created it.
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  EXPECT_EQ(kt_test::EntriesBesideProgram(m_bin.path()), std::vector<std::string>{"kelvane_tezusdi-cli"});
}

// Root with another user's HOME plants nothing there.
TEST_F(WorkingFolderTest, AHomeOfAnotherUserIsRefusedWithTheReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give the folder to another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  kt_test::TempDir home;
  ASSERT_EQ(::chown(home.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // The installed copy has no build tree marker beside it, so the driver has to turn to the folder
  // under HOME.
  const std::string program = Installed();
  const kt_test::CommandOutput run = kt_test::RunCaptured(
      {"env", "-u", "XDG_STATE_HOME", "HOME=" + home.path(), program, "edit", Source("song.mp3", SourceA())});
  EXPECT_EQ(run.status, 1);
  // The whole text is compared. It names the folder that was wanted and then the part of the path
  // that caused the refusal, here HOME itself.
  EXPECT_EQ(run.err, "kelvane_tezusdi-cli: working folder " + home.path() +
                         "/.local/state/ostrel/kelvane/tezu/sdi/: " + home.path() + " belongs to nobody\n");
  // The refusal must come before any folder is created, so not even .local may appear.
  EXPECT_TRUE(fs::is_empty(home.path()));
}

TEST_F(WorkingFolderTest, AFolderOthersMayWriteIsRefusedWithTheReason) {
  // The mode is set afterwards by chmod, because the umask would normally take the write bits from
  // a newly created folder.
  fs::create_directories(UserFolder());
  ::chmod(UserFolder().c_str(), 0777);
  const kt_test::CommandOutput run = kt_test::RunCaptured({Installed(), "edit", Source("song.mp3", SourceA())});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kelvane_tezusdi-cli: working folder " + UserFolder() + "/: writable by other users\n");
  // The check has to come before the first working file is made, so the folder is still empty.
  EXPECT_TRUE(fs::is_empty(UserFolder()));
}

// A path longer than the system gives back names no folder: the run ends at once.
TEST_F(WorkingFolderTest, AProgramPathTooLongToReadIsAnErrorAtStart) {
  // Each level adds 201 characters with its slash, so 22 levels give 4422, past the Linux path
  // limit of 4096, while a single name of 200 stays below the limit of 255.
  const std::string name(200, 'd');
  int folder = ::open(m_installed.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  for (int level = 0; level < 22; ++level) {
    // Each folder is made relative to an open descriptor, because an absolute path would become
    // too long before the last level.
    ASSERT_EQ(::mkdirat(folder, name.c_str(), 0755), 0);
    const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    ASSERT_GE(inner, 0);
    // The parent is closed before stepping down, so one descriptor is open at a time and it ends
    // on the deepest folder.
    folder = inner;
  }
  const Bytes program = kt_test::ReadFile(m_cli);
  // The program is written through the descriptor as well, since a copy by path could not name
  // this place.
  const int copy = ::openat(folder, "kelvane_tezusdi-cli", O_WRONLY | O_CREAT | O_EXCL, 0755);
  ASSERT_GE(copy, 0);
  ASSERT_EQ(::write(copy, program.data(), program.size()), static_cast<ssize_t>(program.size()));
  ::close(copy);
  // The marker makes this look like a build tree, where the driver would work beside itself, so it
  // needs its own path.
  const int marker = ::openat(folder, kBuildTreeMarker, O_WRONLY | O_CREAT | O_EXCL, 0644);
  ::close(marker);
  const std::string source = Source("song.mp3", SourceA());
  // Forked by hand because the driver must be started by a relative path from inside that folder,
  // and changing folder in the test process would affect the tests after it.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // From inside the deepest folder; its working files would land in the current folder.
    if (::fchdir(folder) != 0) ::_exit(99);
    // A relative name, so the error text lands in the deepest folder, where the parent reads it
    // back through its descriptor.
    const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    ::execl("./kelvane_tezusdi-cli", "kelvane_tezusdi-cli", "edit", source.c_str(), static_cast<char*>(nullptr));
    ::_exit(98);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // 1 is the driver's own error status; 99 and 98 would mean that the child could not change
  // folder or could not start the program.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // Zero-filled and read one byte short, so the text is terminated however much arrives.
  char text[512] = {};
  const int err = ::openat(folder, "stderr.txt", O_RDONLY);
  ASSERT_GE(err, 0);
  EXPECT_GT(::read(err, text, sizeof text - 1), 0);
  ::close(err);
  // (A sanitizer build adds its own warning before it.)
  EXPECT_NE(std::string(text).find("kelvane_tezusdi-cli: cannot find the program's own path: File name too long\n"),
            std::string::npos)
      << text;
  // fdopendir takes over the descriptor and closedir closes it, so it is given a duplicate and
  // folder stays open.
  const int here = ::dup(folder);
  DIR* listing = ::fdopendir(here);
  ASSERT_NE(listing, nullptr);
  while (const dirent* entry = ::readdir(listing)) EXPECT_NE(entry->d_name[0], '~') << entry->d_name;
  ::closedir(listing);
  ::close(folder);
  // Deeper than a path can name: removed level by level.
  const int top = ::open(m_installed.path().c_str(), O_RDONLY | O_DIRECTORY);
  // A std::function, so that the lambda can call itself by name. It goes down first and removes on
  // the way back, because a folder must be empty before it can be removed.
  std::function<void(int)> removeLevel = [&](int at) {
    const int inner = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY);
    // The deepest folder has no inner one, so the open fails there and the recursion turns back.
    if (inner < 0) return;
    removeLevel(inner);
    // Only the deepest folder holds these files; at the other levels the calls fail without
    // effect.
    for (const char* file : {"kelvane_tezusdi-cli", "stderr.txt", kBuildTreeMarker}) ::unlinkat(inner, file, 0);
    ::close(inner);
    ::unlinkat(at, name.c_str(), AT_REMOVEDIR);
  };
  removeLevel(top);
  ::close(top);
}

}  // namespace
