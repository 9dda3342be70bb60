// The edit driver as a whole process, from a private copy of the binary.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>

#include "editor/command_table.h"
#include "support/cli_runner.h"
#include "support/env_scope.h"
#include "support/test_files.h"

using kt_test::Bytes;
using kt_test::FrameStream;

namespace {

// Runs the edit command in child processes and judges it by exit status, both output streams and
// the files left behind. Edit and EditIn put the copied binary in front of a list of steps, which
// act in order on the file that Source wrote. Separate temporary folders for program, audio and
// settings let a test look for leftovers in one without meeting the others. The derived fixtures
// add a settings file and a player script, to reach failures and file changes during play.
// Selections are fractions of the data, so in a stream of 1000 bytes 0.25 is byte 250.
class EditDriverTest : public ::testing::Test {
 protected:
  // XDG_CONFIG_HOME is set before a test can start a child, so a run finds the empty temporary
  // folder and not the settings of whoever runs the tests.
  EditDriverTest() : m_config("XDG_CONFIG_HOME", m_configDir.path()) { m_cli = kt_test::CopyCliInto(m_bin.path()); }

  // Returns the full path to hand to the driver. The default name matters: range-file names end in
  // the name of the opened file, and the tests of their messages expect in.mp3 there.
  std::string Source(const Bytes& bytes, const std::string& name = "in.mp3") {
    std::string path = m_work / name;
    kt_test::WriteFile(path, bytes);
    return path;
  }
  kt_test::CommandOutput Edit(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {m_cli, "edit"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kt_test::RunCaptured(argv);
  }
  // The same from inside the work folder, so relative paths are relative to it.
  kt_test::CommandOutput EditIn(const std::string& folder, const std::vector<std::string>& args) {
    // env changes the folder in the child alone, so the test process stays where it is. The change
    // comes before the driver is looked up, so m_cli has to be a full path.
    std::vector<std::string> argv = {"env", "-C", folder, m_cli, "edit"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kt_test::RunCaptured(argv);
  }

  // The driver keeps its working files beside its own binary. A private folder for the copy lets a
  // test list them without meeting those of another run.
  kt_test::TempDir m_bin;
  kt_test::TempDir m_work;
  kt_test::TempDir m_configDir;
  // Must stay below m_configDir: members are initialised in declaration order and this one needs
  // that folder's path. Destruction runs the other way, so this scope ends while the folder still
  // exists.
  kt_test::EnvScope m_config;
  std::string m_cli;
};

TEST_F(EditDriverTest, StatePrintsExactlyTheStateLines) {
  std::string in = Source(FrameStream(160, 100));  // 16000 bytes: one second at 128 kbit/s
  // The first state shows the defaults, an empty selection at the start and both bars in the
  // middle. The second shows the values as given: an end of -0.25, which lies before the data, is
  // neither refused nor moved to 0.
  auto run = Edit({in, "state", "select=0.8:-0.25", "adjust=0.1:0.75", "state"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Numbers carry up to 17 significant digits, enough to read back the same double: 0.8 prints as
  // 0.80000000000000004, while 0.75 is exact in binary and stays short.
  EXPECT_EQ(run.out,
            "sel_start=0\nsel_end=0\nadjust_left=0.5\nadjust_right=0.5\nstatus=\nclipboard=empty\n"
            "data_bytes=16000\nbitrate=128\nsample_rate=44100\nduration=1\n"
            "sel_start=0.80000000000000004\nsel_end=-0.25\nadjust_left=0.10000000000000001\nadjust_right=0.75\n"
            "status=\nclipboard=empty\ndata_bytes=16000\nbitrate=128\nsample_rate=44100\nduration=1\n");
}

TEST_F(EditDriverTest, CommandsRunAsFromTheMenuAndSaveWritesTheResult) {
  Bytes s = FrameStream(10, 100);
  std::string in = Source(s);
  std::string out = m_work / "out.mp3";
  // Frames start at multiples of 100. The selection spans bytes 250 to 550 and both ends move up
  // to the next frame start, 300 and 600, so cut takes three frames and leaves 700 bytes. The
  // selection is then set to 0:0 because paste inserts at its start.
  auto run = Edit({in, "select=0.25:0.55", "cut", "state", "select=0:0", "paste", "save=" + out});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("status=\nclipboard=set\ndata_bytes=700\n"), std::string::npos) << run.out;
  EXPECT_EQ(kt_test::ReadFile(out),
            kt_test::Concat({kt_test::Slice(s, 300, 600), kt_test::Slice(s, 0, 300), kt_test::Slice(s, 600, 1000)}));
  EXPECT_EQ(kt_test::ReadFile(in), s) << "the source is only read";
  EXPECT_EQ(kt_test::EntriesBesideProgram(m_bin.path()), std::vector<std::string>{"kelvane_tezusdi-cli"})
      << "the working files are swept at exit";
}

TEST_F(EditDriverTest, OpeningAndSavingLeaveTheSettingsFolderAlone) {
  std::string in = Source(FrameStream(10, 100));
  std::string out = m_work / "out.mp3";
  // The last save goes over the file that was opened first, so the run opens two names and saves
  // to two before the settings folder is checked.
  auto run = Edit({in, "save=" + out, "open=" + out, "save=" + in});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_empty(m_configDir.path())) << "no recent-file list written";
}

TEST_F(EditDriverTest, EveryCommandStep) {
  Bytes s = FrameStream(10, 100);
  std::string in = Source(s);
  // Tags around the frames: only the frames go in.
  const Bytes frames = FrameStream(3, 120, {0xFF, 0xFB, 0x90, 0xC4});
  // The tag is 50 bytes, a 10-byte header and 40 of content, in front of 360 bytes of frames. The
  // import case below must therefore grow the data by 360 bytes, not 410.
  std::string piece = Source(kt_test::Concat({kt_test::Id3v2Tag(40), frames}), "piece.mp3");
  // The expected slices follow from the move to the next frame start, 250 to 300 and 550 to 600.
  // Both removals work from the selection's start: remove-before drops bytes 0 to 300, and
  // remove-after drops everything from 300 on, although the selection reaches to the end. Pasting
  // at 1:1 appends, and the import at 0.5 lands on byte 500, already a frame start.
  struct Case {
    std::vector<std::string> steps;
    Bytes expected;
  } cases[] = {
      {{"select=0.25:1", "remove-before"}, kt_test::Slice(s, 300, 1000)},
      {{"select=0.25:1", "remove-after"}, kt_test::Slice(s, 0, 300)},
      {{"select=0.25:0.55", "extract"}, kt_test::Slice(s, 300, 600)},
      {{"select=0.25:0.55", "copy", "select=1:1", "paste"}, kt_test::Concat({s, kt_test::Slice(s, 300, 600)})},
      {{"select=0.5:0.5", "import=" + piece},
       kt_test::Concat({kt_test::Slice(s, 0, 500), frames, kt_test::Slice(s, 500, 1000)})},
  };
  // Each case is a process of its own, so neither selection nor clipboard carries over from the
  // case before.
  for (const Case& c : cases) {
    std::string out = m_work / "out.mp3";
    std::vector<std::string> args = {in};
    args.insert(args.end(), c.steps.begin(), c.steps.end());
    args.push_back("save=" + out);
    auto run = Edit(args);
    ASSERT_EQ(run.status, 0) << c.steps.front() << ": " << run.err;
    EXPECT_EQ(run.out, "") << "only state lines go to standard output";
    EXPECT_EQ(kt_test::ReadFile(out), c.expected) << c.steps.back();
  }
}

TEST_F(EditDriverTest, AStepThatCannotDoWhatItNamesFailsWithItsReason) {
  std::string in = Source(FrameStream(10, 100));
  std::string text = Source(Bytes{'t', 'e', 'x', 't'}, "notes.txt");
  // The selection 0.31:0.35 is bytes 310 to 350, and the next frame starts at 400, beyond its end.
  // Extract and cut refuse it at once. Copy lets it pass, so there the failure shows only at the
  // later paste.
  struct Case {
    std::vector<std::string> steps;
    std::string said;
  } cases[] = {
      {{"paste"}, "paste: nothing is on the clipboard"},
      // A copy of a selection without a frame puts nothing there.
      {{"select=0.31:0.35", "copy", "select=0:0", "paste"}, "paste: nothing is on the clipboard"},
      {{"select=0.31:0.35", "extract"}, "extract: the selection holds no whole frame"},
      {{"select=0.31:0.35", "cut"}, "cut: the selection holds no whole frame"},
      {{"import=" + text}, "no MPEG audio frame starts in it"},
  };
  for (const Case& c : cases) {
    std::string out = m_work / "never.mp3";
    std::vector<std::string> args = {in};
    args.insert(args.end(), c.steps.begin(), c.steps.end());
    args.push_back("save=" + out);
    auto run = Edit(args);
    // Status 1 is for a step that was understood but could not do its work; arguments that are no
    // valid steps give 2.
    EXPECT_EQ(run.status, 1) << c.steps.back();
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_FALSE(kt_test::FileExists(out)) << "the run ends at the step";
  }
}

TEST_F(EditDriverTest, RelativePathsAreTakenFromTheWorkingFolder) {
  Bytes s = FrameStream(10, 100);
  Source(s, "rel.mp3");
  // The names are bare, so they reach the work folder only through the child's working folder. The
  // start at 0.5 is byte 500, which leaves the last five frames.
  auto run = EditIn(m_work.path(), {"rel.mp3", "select=0.5:1", "remove-before", "save=rel-out.mp3"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(kt_test::ReadFile(m_work / "rel-out.mp3"), kt_test::Slice(s, 500, 1000));
  EXPECT_FALSE(kt_test::FileExists(m_work / "#rel-out.mp3#")) << "a full path leaves no backup";
}

TEST_F(EditDriverTest, TimeStepsPlaceSecondsByTheBitRate) {
  std::string in = Source(FrameStream(320, 100));  // two seconds
  // At 128 kbit/s a second is 16000 bytes. Of the 32000 bytes here, 0.5 seconds is byte 8000 and
  // 1.5 seconds byte 24000, hence the fractions 0.25 and 0.75.
  auto run = Edit({in, "time=0.5:1.5", "state"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Looks at the selection lines alone. If adjust_left were missing, find would return npos,
  // substr would keep the whole output and the comparison would still fail.
  EXPECT_EQ(run.out.substr(0, run.out.find("adjust_left")), "sel_start=0.25\nsel_end=0.75\n");
}

TEST_F(EditDriverTest, TimeWithoutABitRateIsAUsageError) {
  std::string in = Source(FrameStream(10, 100, {0xFF, 0xFB, 0x00, 0x64}));  // bit-rate index 0
  // The step is well formed, but without a bit rate seconds cannot become a place in the data. It
  // ends like a malformed step, with status 2 and no state line.
  auto run = Edit({in, "time=0:1"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
}

TEST_F(EditDriverTest, MalformedStepsAreNamedBeforeTheUsage) {
  std::string in = Source(FrameStream(10, 100));
  // Covers a missing half, words in place of numbers, an unknown name, an empty path, a path step
  // without its value and a value on steps that take none. Declaring step as std::string turns the
  // literals into strings that + can join below.
  for (std::string step :
       {"select=1", "select=a:b", "bogus", "open=", "cut=1", "adjust=0.5:", "state=1", "import", "import=", "play=1"}) {
    // The valid state step comes first and would print if steps ran while they were being read.
    // Empty output therefore shows that the whole list is checked before the first one acts.
    auto run = Edit({in, "state", step});
    EXPECT_EQ(run.status, 2) << step;
    EXPECT_EQ(run.out, "") << step << ": nothing runs before the usage";
    // rfind from position 0 can match only at the very start, which makes this a starts-with test.
    // The full usage text is compared in one place, the test that names the command steps.
    EXPECT_EQ(run.err.rfind("kelvane_tezusdi-cli: " + step + ": not a step\nusage:", 0), 0u) << run.err;
  }
  EXPECT_EQ(Edit({}).status, 2);
}

// The fine-adjustment bars run from 0 to 1 (up to 50 bytes either way): a value off the bars
// would move an end by any number of bytes, and not-a-number is no place at all. Such a step is
// malformed, as a word would be, and nothing runs.
TEST_F(EditDriverTest, AnAdjustmentOffTheBarsOrNotANumberIsMalformed) {
  std::string in = Source(FrameStream(160, 100));
  const std::string out = m_work / "out.mp3";
  // One value per step is wrong: above 1, below 0, far out, infinite or not a number. For select
  // only nan is tried, because a finite value outside 0 to 1 is accepted there, as the -0.25 in
  // the first test shows.
  for (std::string step : {"adjust=0:2", "adjust=-0.01:0.5", "adjust=0.5:1e12", "adjust=nan:0.5", "adjust=0.5:inf",
                           "select=nan:0.5", "select=0.2:nan", "time=nan:1"}) {
    // Clears what an earlier pass may have saved, so that one wrongly accepted step does not fail
    // the passes after it too. Removing a file that does not exist is no error.
    std::filesystem::remove(out);
    // The steps around the tested one are valid and would cut and save, so a file at out would
    // betray that they ran.
    auto run = Edit({in, "select=0.2:0.3", step, "cut", "save=" + out});
    EXPECT_EQ(run.status, 2) << step;
    EXPECT_EQ(run.err.rfind("kelvane_tezusdi-cli: " + step + ": not a step\nusage:", 0), 0u) << run.err;
    EXPECT_FALSE(std::filesystem::exists(out)) << step;
  }
  // The bars' own ends are on them.
  auto run = Edit({in, "adjust=0:1", "state"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("adjust_left=0\nadjust_right=1\n"), std::string::npos) << run.out;
}

// Each of the editor's commands is a step, and the usage and the help name it: a command added
// to the table is not left out of either.
TEST_F(EditDriverTest, TheUsageAndTheHelpNameEveryCommandStep) {
  // Without arguments the usage goes to standard error, whereas --help answers on standard output;
  // each text has to be taken from its own stream.
  const std::string usage = Edit({}).err;
  const std::string help = kt_test::RunCaptured({m_cli, "--help"}).out;
  // Splits at whitespace, so a step counts only as a whole word: import has to stand there as
  // import=PATH, and a bare import does not match.
  auto words = [](const std::string& text) {
    std::istringstream in(text);
    return std::set<std::string>(std::istream_iterator<std::string>(in), std::istream_iterator<std::string>());
  };
  const std::set<std::string> usageWords = words(usage), helpWords = words(help);
  int steps = 0;
  for (const EditorCommand& command : EditorCommands()) {
    // A command with a null step has no form on the command line and need not be named.
    if (!command.step) continue;
    ++steps;
    const std::string named = std::string(command.step) + (command.stepTakesPath ? "=PATH" : "");
    EXPECT_EQ(usageWords.count(named), 1u) << named;
    EXPECT_EQ(helpWords.count(named), 1u) << named;
  }
  // Keeps the loop from passing because it found nothing to check. A further command step in the
  // table fails here until this number and the usage text below are brought up to date.
  EXPECT_EQ(steps, 8);
  // The word sets say nothing about order or layout, so the text is also compared whole.
  EXPECT_EQ(usage,
            "usage: kelvane_tezusdi-cli edit FILE STEP...\n"
            "steps: select=A:B  time=S:T  adjust=L:R  open=PATH  save=PATH  state\n"
            "       remove-before  remove-after  extract  copy  cut  paste  import=PATH  play\n");
}

TEST_F(EditDriverTest, AFailingStepEndsTheRunWithOneLine) {
  std::string in = Source(FrameStream(10, 100));
  std::string missing = m_work / "missing.mp3";
  // The state after the failing open would write to standard output, so an empty output shows that
  // the run stopped there.
  auto run = Edit({in, "open=" + missing, "state"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("kelvane_tezusdi-cli: open=" + missing + ": ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("No such file or directory"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

  // The parent folder does not exist, and a save does not create it.
  std::string nowhere = m_work / "no-folder/out.mp3";
  run = Edit({in, "save=" + nowhere});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("kelvane_tezusdi-cli: save=" + nowhere + ": ", 0), 0u) << run.err;
  EXPECT_FALSE(kt_test::FileExists(nowhere));

  // When FILE itself cannot be opened, the line names its path alone, since no step has begun.
  run = Edit({missing, "state"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("kelvane_tezusdi-cli: " + missing + ": ", 0), 0u) << run.err;
}

TEST_F(EditDriverTest, OpenKeepsTheClipboard) {
  Bytes a = FrameStream(10, 100);
  Bytes b = FrameStream(5, 200);
  std::string first = Source(a, "a.mp3");
  std::string second = Source(b, "b.mp3");
  std::string out = m_work / "out.mp3";
  // Of a, 0:0.1 is bytes 0 to 100; the frame starting at 100 is outside, so exactly one frame is
  // copied. Opening b replaces the data but not the clipboard, and 1:1 then puts that frame behind
  // b's 1000 bytes.
  auto run = Edit({first, "select=0:0.1", "copy", "open=" + second, "select=1:1", "paste", "save=" + out});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(kt_test::ReadFile(out), kt_test::Concat({b, kt_test::Slice(a, 0, 100)}));
}

// Steps that cannot do what they were asked: exit 1 and one line naming the step and why.
class FailingStepTest : public EditDriverTest {
 protected:
  // Compares standard error whole, so an additional line fails as surely as a wrong one. Pass step
  // as it was typed, such as import=PATH, because the driver repeats it with its value.
  void ExpectFailureLine(const kt_test::CommandOutput& run, const std::string& step, const std::string& message) {
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "kelvane_tezusdi-cli: " + step + ": " + message + "\n");
  }
  // Call this before Edit. The temporary settings folder starts empty, so the levels down to the
  // file are made first; levels that already exist are no error.
  void WriteSettings(const std::string& text) {
    std::filesystem::create_directories(SettingsDir());
    kt_test::WriteFile(SettingsDir() + "kelvane_tezusdi.ini", Bytes(text.begin(), text.end()));
  }
  // Ends in a slash because callers append the file name directly.
  std::string SettingsDir() { return m_configDir.path() + "/ostrel/kelvane/tezu/sdi/"; }
};

TEST_F(FailingStepTest, ImportOfAFileThatCannotBeInserted) {
  std::string in = Source(FrameStream(10, 100));
  const std::string missing = m_work / "missing.bin";
  const std::string folder = m_work / "folder";
  const std::string pipe = m_work / "pipe";
  std::filesystem::create_directory(folder);
  // Nothing ever writes to this pipe, so an ordinary open for reading would block and the test
  // would hang. The expected reason shows that it is turned away by its type.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Spelling out std::pair in the first entry fixes the element type; the braced entries after it
  // could not be deduced on their own.
  for (auto [path, reason] : {std::pair{missing, std::string("No such file or directory")},
                              {folder, std::string("Is a directory")}, {pipe, std::string("not a regular file")}}) {
    const std::string step = "import=" + path;
    auto run = Edit({in, "select=0.5:0.5", step, "state"});
    ExpectFailureLine(run, step, path + " を開けません: " + reason);
  }
}

TEST_F(FailingStepTest, ImportReachingFourGiB) {
  std::string in = Source(FrameStream(10, 100));
  const std::string huge = m_work / "huge.bin";
  // The file is 1000 bytes short of 4 GiB and the source has exactly 1000, so the result would be
  // 4294967296 bytes: reaching the limit is already refused. Being sparse, the file takes hardly
  // any disk space.
  if (!kt_test::MakeSparseFile(huge, 4294967296ull - 1000)) GTEST_SKIP() << "no sparse files here";
  auto run = Edit({in, "import=" + huge});
  ExpectFailureLine(run, "import=" + huge, huge + " を挿入できません: the result would be 4 GiB or more");
}

TEST_F(FailingStepTest, ARangeFileThatCannotBeMade) {
  std::string in = Source(FrameStream(10, 100));
  // Every name the step's range file could take is a folder.
  for (char letter = 'A'; letter <= 'Y'; ++letter) {
    std::filesystem::create_directory(m_bin.path() + "/~$c" + letter + "in.mp3");
  }
  auto run = Edit({in, "select=0.5:1", "copy"});
  EXPECT_EQ(run.status, 1);
  // The prefix stops before the letter, which leaves open which of the taken names the driver
  // reports.
  EXPECT_EQ(run.err.rfind("kelvane_tezusdi-cli: copy: " + m_bin.path() + "/~$c", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("in.mp3 を作成できません: all 25 range file names for in.mp3 in " + m_bin.path() +
                         "/ are taken by other runs or other files\n"),
            std::string::npos)
      << run.err;
}

TEST_F(FailingStepTest, PlayWithAPlayerThatCannotBeStarted) {
  std::string in = Source(FrameStream(10, 100));
  // The player is a bare name that no program has, so starting it fails, and the line must give
  // the system's reason.
  WriteSettings("[ostrel\\kelvane\\tezu\\sdi]\nplayer_app=kt-no-such-player\n");
  auto run = Edit({in, "play"});
  ExpectFailureLine(run, "play", "kt-no-such-player を起動できません: No such file or directory");
}

TEST_F(FailingStepTest, PlayWithoutAnAssociatedProgram) {
  std::string in = Source(FrameStream(10, 100));
  // A desktop that associates nothing with anything.
  kt_test::TempDir desktop;
  kt_test::EnvScope dataHome("XDG_DATA_HOME", desktop.path());
  kt_test::EnvScope dataDirs("XDG_DATA_DIRS", desktop.path());
  auto run = Edit({in, "play"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err.rfind("kelvane_tezusdi-cli: play: " + m_bin.path() + "/~$p", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("in.mp3 を再生できません: no program is associated with this type of file\n"),
            std::string::npos)
      << run.err;
}

// A pipe would block the read until something wrote to it: Play says so and the run ends.
TEST_F(FailingStepTest, PlayWithSettingsThatAreAPipe) {
  std::string in = Source(FrameStream(10, 100));
  std::filesystem::create_directories(SettingsDir());
  const std::string ini = SettingsDir() + "kelvane_tezusdi.ini";
  // The pipe stands where the settings file belongs. WriteSettings is not used, as its purpose is
  // to put text there.
  ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
  auto run = Edit({in, "play"});
  ExpectFailureLine(run, "play", ini + " を読み込めません: not a regular file");
}

}  // namespace

// A player that truncates the source while the driver waits for it: the driver serves the lease
// break during the wait (else the player would hang for the lease-break time, the lease be lost
// and the save refused), and saves the data as it was.
class DriverLeaseTest : public FailingStepTest {
 protected:
  // Sets up a player that truncates the file at path.
  void UseTruncatingPlayer(const std::string& path) {
    const std::string player = m_bin.path() + "/truncating-player";
    // The colon does nothing; opening the redirection is what empties the file. The script ignores
    // the argument the driver passes, so it hits path whatever is played. The path stands in
    // single quotes and must not contain one.
    const std::string script = "#!/bin/sh\n: > '" + path + "'\n";
    kt_test::WriteFile(player, Bytes(script.begin(), script.end()));
    // Without the execute bit the player could not be started, and the run would end at play with
    // the file untouched.
    ASSERT_EQ(::chmod(player.c_str(), 0755), 0);
    WriteSettings("[ostrel\\kelvane\\tezu\\sdi]\nplayer_app=" + player + "\n");
  }
};

TEST_F(DriverLeaseTest, ABreakDuringTheWaitForThePlayerIsServedAndTheSaveKeepsTheData) {
  // A 40-byte tag precedes 4000 bytes of frames. Saving an opened file writes its tag back as
  // well, unlike an import, so the whole of bytes is expected.
  const Bytes bytes = kt_test::Concat({kt_test::Id3v2Tag(30), FrameStream(40, 100)});
  const std::string in = Source(bytes);
  UseTruncatingPlayer(in);
  const std::string out = m_work / "out.mp3";
  // play stands before save, so the source is already empty on disk when the save needs its
  // contents.
  auto run = Edit({in, "play", "save=" + out});
  EXPECT_EQ(run.status, 0) << run.err;
  // Without this check the test would also pass if the player had never run.
  EXPECT_TRUE(kt_test::ReadFile(in).empty()) << "the player truncated the source";
  EXPECT_EQ(kt_test::ReadFile(out), bytes);
}

// The same for a large import read where it lies: the player truncates the imported file while the
// driver waits, the break copies its frames first, and the save is what it is without the player.
TEST_F(DriverLeaseTest, ABreakOfAnImportReadInPlaceIsServedAndTheSaveKeepsItsFrames) {
  const Bytes bytes = kt_test::Concat({kt_test::Id3v2Tag(30), FrameStream(40, 100)});
  const std::string in = Source(bytes);
  const std::string large = m_work / "large.mp3";
  kt_test::WriteFile(large, FrameStream(23000, 418));  // beyond the store of small imports
  const std::string unplayed = m_work / "unplayed.mp3";
  // The reference: the same import at the middle of the source, saved without play.
  auto first = Edit({in, "select=0.5:0.5", "import=" + large, "save=" + unplayed});
  ASSERT_EQ(first.status, 0) << first.err;

  UseTruncatingPlayer(large);
  const std::string out = m_work / "out.mp3";
  // The import begins a few thousand bytes in and 0:0.1 spans some 960000, so the played range
  // reaches into it. Selecting and playing leave the data as it is, which is why both saves must
  // be equal.
  auto run = Edit({in, "select=0.5:0.5", "import=" + large, "select=0:0.1", "play", "save=" + out});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(kt_test::ReadFile(large).empty()) << "the player truncated the import";
  EXPECT_EQ(kt_test::ReadFile(out), kt_test::ReadFile(unplayed));
  // Equality alone would also hold if both runs had lost the import. More than 9614000 bytes means
  // that its frames are there together with something of the source.
  EXPECT_GT(kt_test::ReadFile(out).size(), 23000u * 418u);
}
