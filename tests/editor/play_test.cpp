#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "editor/headless.h"
#include "editor/kelvane_tezusdi_view.h"
#include "editor/play.h"
#include "editor/range_tags.h"
#include "framework/application.h"
#include "framework/docview.h"
#include "framework/file.h"
#include "framework/keyfile_profile.h"
#include "framework/message_catalogue.h"
#include "framework/process.h"
#include "support/argument_recorder.h"
#include "support/case_names.h"
#include "support/env_scope.h"
#include "support/fake_desktop.h"
#include "support/test_files.h"
#include "support/work_data.h"

namespace {

using Args = std::vector<std::string>;

// Must match the section header in the settings file that a later test writes by hand; both name
// the section the player entries are read from.
const char kSection[] = "ostrel\\kelvane\\tezu\\sdi";

// Settings as a test sets them: entries of the player section only.
class FakeProfile : public ProfileStore {
 public:
  // Open to the tests, which add or replace entries between two plays.
  std::map<std::string, std::string> values;
  std::string GetProfileString(const std::string& section, const std::string& entry,
                               const std::string& defaultValue) const override {
    // A lookup in another section gets the default, just as if the entry were missing, so reading
    // the wrong section makes the player tests fail.
    if (section != kSection) return defaultValue;
    auto it = values.find(entry);
    // An entry that is present but empty is returned as empty text, not as the default. The format
    // cases rely on this difference.
    return it == values.end() ? defaultValue : it->second;
  }
};

// Common ground of the play tests: a program directory, a folder for sources, the recording
// player, and a view whose settings come from m_profile.
class PlayTest : public ::testing::Test {
 protected:
  PlayTest() {
    // The folder has to exist before the recorder is written into it.
    std::filesystem::create_directories(m_files / "fake player");
    kt_test::WriteArgumentRecorder(m_player, m_record);
    // PlaySelection is given just the session, so the settings have to reach it by way of the
    // application object.
    m_app.SetProfileStore(m_profile);
    // The fake player has finished once Play returns.
    SetWaitForStartedProcesses(true);
  }
  // Turned off again so that the setting does not reach tests of other fixtures.
  ~PlayTest() override { SetWaitForStartedProcesses(false); }

  // Opens a source of `frames` frames under name; the whole data is selected.
  void Open(const std::string& name, int frames = 6) {
    std::string source = m_files / name;
    // Frames of 417 bytes, so the default six make 2502 bytes; the selection tests below compute
    // with these numbers.
    kt_test::WriteFile(source, kt_test::FrameStream(frames, 417));
    // A failed ASSERT leaves only this helper. The calling test runs on, and its later failures
    // are then consequences of this one.
    ASSERT_EQ(m_view.Session().Load(source), 1) << name << ": " << m_view.Session().GetLastError();
    m_view.Session().SetSelectionStart(0.0);
    m_view.Session().SetSelectionEnd(1.0);
  }

  // Plays and returns what the player at recordPath received; nothing when it did not run.
  std::optional<Args> Play(const std::string& recordPath) {
    // A record left by an earlier play would otherwise be taken for the result of this one.
    // Removing a file that does not exist is no error.
    std::filesystem::remove(recordPath);
    PlaySelection(m_view.Session());
    return kt_test::ReadRecordedArguments(recordPath);
  }
  std::optional<Args> Play() { return Play(m_record); }

  // Asserts path is a play range file of the opened file in the program directory.
  void ExpectPlayRangeFile(const std::string& path, const std::string& name) {
    const std::string prefix = m_programDir.path() + "/~$p";
    // Checked first and fatally, because the reads below index into path behind the prefix.
    ASSERT_EQ(path.size(), prefix.size() + 1 + name.size()) << path;
    EXPECT_EQ(path.substr(0, prefix.size()), prefix) << path;
    char letter = path[prefix.size()];
    EXPECT_TRUE(letter >= 'A' && letter <= 'Y') << path;
    EXPECT_EQ(path.substr(prefix.size() + 1), name) << path;
    // Holds only while the whole data plays. A test that selects part of it must compare the bytes
    // itself.
    EXPECT_EQ(kt_test::ReadFile(path), kt_test::DataBytesOf(m_view.Session().Work()))
        << "the whole data was selected";
  }

  // Declared first, so it is built before the other members and destroyed after them.
  headless::ErrorRecorder m_errors;
  kt_test::ProgramDirScope m_programDir;
  // Has to stand before m_player and m_record, whose initialisers build their paths from it.
  kt_test::TempDir m_files;
  std::string m_player = m_files / "fake player/play";  // a blank in its path
  std::string m_record = m_files / "record";
  // Shared with the application, so entries changed after the constructor still take effect in the
  // next play.
  std::shared_ptr<FakeProfile> m_profile = std::make_shared<FakeProfile>();
  CWinApp m_app;
  CKelvane_tezusdiView m_view;
};

struct FormatCase {
  const char* label;
  // An absent entry and an empty one are different cases: absent falls back to the quoted path,
  // empty starts the player without arguments.
  std::optional<std::string> format;  // none: the entry is absent
  // The expected arguments, with "<path>" standing for the range file's path.
  Args expected;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.label; }

// PlayTest already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class PlayFormat : public PlayTest, public ::testing::WithParamInterface<FormatCase> {};

// The letter in the range file's name is not known beforehand. The test therefore cuts the path
// out of the argument received, puts it into the expected text and checks the path separately at
// the end.
TEST_P(PlayFormat, PutsTheRangePathWhereTheFormatSays) {
  const FormatCase& c = GetParam();
  const std::string name = "my song.mp3";
  Open(name);
  m_profile->values["player_app"] = m_player;
  if (c.format) m_profile->values["player_format"] = *c.format;

  auto args = Play();
  ASSERT_TRUE(args) << "the player did not run";
  std::string rangePath;
  // Fatal, since the loop uses the same index for both lists.
  ASSERT_EQ(args->size(), c.expected.size()) << ::testing::PrintToString(*args);
  for (size_t i = 0; i < c.expected.size(); ++i) {
    std::string expected = c.expected[i];
    size_t at = expected.find("<path>");
    if (at != std::string::npos) {
      const std::string& got = (*args)[i];
      // 6 is the length of "<path>". The argument must be at least as long as the fixed text
      // around the placeholder, or the length computed below would wrap around.
      ASSERT_GE(got.size(), expected.size() - 6) << got;
      // For "--file=<path>" the placeholder is at 7 and the fixed text is 7 long, so everything
      // from position 7 on is the path.
      rangePath = got.substr(at, got.size() - (expected.size() - 6));
      expected.replace(at, 6, rangePath);
    }
    EXPECT_EQ((*args)[i], expected) << "argument " << i;
  }
  // Stays empty for formats without %s, where there is no path to check.
  if (!rangePath.empty()) ExpectPlayRangeFile(rangePath, name);
}

// The source's name has a blank, yet the bare %s must still give one argument: the format is split
// into words without regard to blanks in the path. Of the percent signs only %s is replaced;
// "100%" and "%d" arrive as written.
INSTANTIATE_TEST_SUITE_P(
    Formats, PlayFormat,
    ::testing::Values(FormatCase{"DefaultQuoted", std::nullopt, {"<path>"}},
                      FormatCase{"Bare", "%s", {"<path>"}},
                      FormatCase{"WithoutPath", "--shuffle", {"--shuffle"}},
                      FormatCase{"EmptyFormat", "", {}},
                      FormatCase{"WordsAround", "--start 5 \"%s\" --end", {"--start", "5", "<path>", "--end"}},
                      FormatCase{"InsideAWord", "--file=%s", {"--file=<path>"}},
                      FormatCase{"OtherPercentsKept", "100% %d \"%s\"", {"100%", "%d", "<path>"}},
                      FormatCase{"QuotedBlankWord", "\"a b\" %s", {"a b", "<path>"}}),
    kt_test::CaseName());

class PlayFileName : public PlayTest, public ::testing::WithParamInterface<const char*> {};

// Each name is played with the quoted and the bare format, and both must give the same single
// argument.
TEST_P(PlayFileName, ArrivesAsOneArgumentHoldingTheExactPath) {
  const std::string name = GetParam();
  Open(name);
  m_profile->values["player_app"] = m_player;
  for (const char* format : {"\"%s\"", "%s"}) {
    m_profile->values["player_format"] = format;
    auto args = Play();
    ASSERT_TRUE(args) << name << " with " << format;
    ASSERT_EQ(args->size(), 1u) << name << " with " << format << ": " << ::testing::PrintToString(*args);
    ExpectPlayRangeFile(args->front(), name);
  }
}

// Blanks, quotes, dollar signs, semicolons and wildcards mean something to a shell, and a leading
// dash looks like an option. All of them have to arrive unchanged as part of the path.
INSTANTIATE_TEST_SUITE_P(Names, PlayFileName,
                         ::testing::Values("two words.mp3", "say \"hi\".mp3", "$(touch pwned).mp3", "a;b&c|d.mp3",
                                           "-n.mp3", "--help", "'single' `tick` *.mp3"),
                         kt_test::CaseName());

TEST_F(PlayTest, PlayerTextMayQuoteTheProgramAndAddArguments) {
  Open("song.mp3");
  // The quotes keep the program's path together at its blank; what follows them becomes arguments.
  // No format is set, so the range file's path comes last.
  m_profile->values["player_app"] = "\"" + m_player + "\" --gain 3";
  auto args = Play();
  ASSERT_TRUE(args);
  ASSERT_EQ(args->size(), 3u) << ::testing::PrintToString(*args);
  EXPECT_EQ((*args)[0], "--gain");
  EXPECT_EQ((*args)[1], "3");
  ExpectPlayRangeFile((*args)[2], "song.mp3");
}

// For each unusable player text exactly one message is expected, naming the program tried and the
// system's reason, and no player may run.
TEST_F(PlayTest, APlayerNamingNothingStartableIsSaid) {
  Open("song.mp3");
  struct Unstartable {
    std::string player;
    // For the unquoted text this is the part up to the first blank, which cuts "fake player" down
    // to "fake".
    std::string program;  // what the message names
    int error;
  } players[] = {
      // Unquoted with a blank and further words: neither the whole text nor its first word is a program.
      {m_player + " --gain 3", m_files / "fake", ENOENT},
      {"kt-no-such-player", "kt-no-such-player", ENOENT},
      {m_files.path(), m_files.path(), EACCES},  // a folder
      {"\"\"", "\"\"", ENOENT},
  };
  for (const Unstartable& u : players) {
    // The recorder keeps adding, so without this the second player would be compared with two
    // messages.
    m_errors.Clear();
    m_profile->values["player_app"] = u.player;
    EXPECT_FALSE(Play()) << u.player;
    EXPECT_EQ(m_errors.Messages(), std::vector<std::string>{CannotStartMessage(u.program, std::strerror(u.error))})
        << u.player;
  }
}

// The files are not removed when the player ends, since a program that was started may still need
// them; the sweep is what takes them away.
TEST_F(PlayTest, EveryPlayWritesANewRangeFileThatStaysUntilTheSweep) {
  Open("song.mp3");
  m_profile->values["player_app"] = m_player;
  auto first = Play();
  auto second = Play();
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->size(), 1u);
  ASSERT_EQ(second->size(), 1u);
  // Two plays may draw the same letter; then the second overwrote the first.
  ExpectPlayRangeFile(first->front(), "song.mp3");
  ExpectPlayRangeFile(second->front(), "song.mp3");

  // Both players have ended by now, so nothing holds the files any more.
  CMpegWorkFile::SweepTempFiles(range_tag::kAll);
  EXPECT_FALSE(kt_test::FileExists(first->front()));
  EXPECT_FALSE(kt_test::FileExists(second->front()));
}

// Nothing selected, or a selection that snaps to no frame at all: the whole data plays, never an
// empty file. The source has 6 frames of 417 bytes.
struct EmptySelectionCase {
  const char* label;
  // Positions as fractions of the data, each replacing the 0 and 1 that Open set.
  double start, end;
};
void PrintTo(const EmptySelectionCase& c, std::ostream* os) { *os << c.label; }

class PlayEmptySelection : public PlayTest, public ::testing::WithParamInterface<EmptySelectionCase> {};

// ExpectPlayRangeFile compares with the whole data, which is just what an empty selection has to
// play. There must be no message either.
TEST_P(PlayEmptySelection, PlaysTheWholeData) {
  Open("song.mp3");
  m_profile->values["player_app"] = m_player;
  m_view.Session().SetSelectionStart(GetParam().start);
  m_view.Session().SetSelectionEnd(GetParam().end);
  auto args = Play();
  ASSERT_TRUE(args);
  ASSERT_EQ(args->size(), 1u);
  ExpectPlayRangeFile(args->front(), "song.mp3");
  EXPECT_EQ(m_errors.Messages(), std::vector<std::string>{});
}

// 427 / 2502 and 467 / 2502 point at bytes 427 and 467, both inside the second frame, which runs
// from 417 to 834. No whole frame lies between them, in either order.
INSTANTIATE_TEST_SUITE_P(Selections, PlayEmptySelection,
                         ::testing::Values(EmptySelectionCase{"NothingSelected", 0.0, 0.0},
                                           EmptySelectionCase{"ClickInTheMiddle", 0.5, 0.5},
                                           EmptySelectionCase{"ClickAtTheEnd", 1.0, 1.0},
                                           EmptySelectionCase{"InsideOneFrame", 427.0 / 2502, 467.0 / 2502},
                                           EmptySelectionCase{"InsideOneFrameReversed", 467.0 / 2502, 427.0 / 2502}),
                         kt_test::CaseName());

TEST_F(PlayTest, ASelectionOfFramesPlaysOnlyThoseFrames) {
  Open("song.mp3");
  m_profile->values["player_app"] = m_player;
  // The limits 417 and 1251 are frame borders, 1 × 417 and 3 × 417, so the second and third frame
  // play: 834 bytes.
  m_view.Session().SetSelectionStart(417.0 / 2502);
  m_view.Session().SetSelectionEnd(1251.0 / 2502);
  auto args = Play();
  ASSERT_TRUE(args);
  ASSERT_EQ(args->size(), 1u);
  EXPECT_EQ(kt_test::ReadFile(args->front()), kt_test::Slice(kt_test::DataBytesOf(m_view.Session().Work()), 417, 1251));
}

// A slow player still running when the editor ends: its file stays through the editor's sweep
// (it inherited the file's hold), a later run does not take it either, and once the player has
// ended a later sweep removes it.
TEST_F(PlayTest, AFileHandedToAStillRunningPlayerOutlivesTheSweepUntilThePlayerEnds) {
  // The player waits for this file to appear, which lets the test decide when it opens the range
  // file.
  const std::string go = m_files / "go";
  const std::string played = m_files / "played";
  // Opens its file only once told to (or after 20 s, so it never outlives the test for long).
  kt_test::WriteArgumentRecorder(m_player, m_record,
                                 "i=0; while [ ! -e '" + go + "' ] && [ $i -lt 1000 ]; do sleep 0.02; i=$((i+1)); done\n"
                                 "cat \"$1\" > '" + played + "'\n");
  // A failed ASSERT leaves the test early; this destructor still lets the player go on. It runs
  // before the fixture's members are destroyed, so the folder is still there to write into.
  struct Go {
    std::string path;
    ~Go() { kt_test::WriteFile(path, {}); }  // the player ends whatever happens here
  } release{go};
  // The player waits for a file that is written only after PlaySelection has returned. Waiting for
  // it to end would hold the test up for the full 20 s.
  SetWaitForStartedProcesses(false);
  Open("song.mp3");
  m_profile->values["player_app"] = m_player;
  // Read now, because the sweep below removes the editor's data file.
  const kt_test::Bytes data = kt_test::DataBytesOf(m_view.Session().Work());
  // Called directly instead of through Play, as there is no record to read yet.
  PlaySelection(m_view.Session());
  ASSERT_EQ(m_errors.Messages(), std::vector<std::string>{});
  std::string rangePath;
  for (const std::string& name : m_programDir.Entries()) {
    // rfind with position 0 finds a match at the very start only, so this tests for the prefix.
    if (name.rfind("~$p", 0) == 0) rangePath = m_programDir / name;
  }
  ASSERT_FALSE(rangePath.empty()) << "no play file";

  CMpegWorkFile::SweepTempFiles(range_tag::kAll);  // the editor ends
  EXPECT_TRUE(kt_test::FileExists(rangePath)) << "swept before the player opened it";
  EXPECT_FALSE(kt_test::FileExists(m_view.Session().Work().m_dataPath)) << "the editor's own files go";
  // A refused removal returns false and leaves the file, which the player has yet to open.
  EXPECT_FALSE(RemoveUnlessHeld(rangePath)) << "a later run may not take it while the player runs";

  kt_test::WriteFile(go, {});
  std::optional<Args> args;
  // Polls for up to 1000 × 20 ms = 20 s, since nothing waits for the player here.
  for (int i = 0; i < 1000 && !args; ++i) {
    args = kt_test::ReadRecordedArguments(m_record);
    if (!args) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(args) << "the player never ended";
  EXPECT_EQ(kt_test::ReadFile(played), data) << "the player read the whole data";
  // The player is gone a moment after its record: from then on a later run's sweep removes it.
  for (int i = 0; i < 500 && kt_test::FileExists(rangePath); ++i) {
    // The sweep is repeated for up to 500 × 20 ms = 10 s, because the hold ends with the player's
    // process and not with its record.
    CMpegWorkFile::SweepTempFiles(range_tag::kAll);
    if (kt_test::FileExists(rangePath)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(kt_test::FileExists(rangePath)) << "kept after the player ended";
}

TEST_F(PlayTest, AnUnopenableDataFileIsSaidAndNothingPlays) {
  Open("song.mp3");
  m_profile->values["player_app"] = m_player;
  const std::string dataPath = m_view.Session().Work().m_dataPath;
  // The hook returns 0 to let an operation through and an error number to make it fail. Only
  // opening this one path fails; the lambda keeps its own copy of the path.
  SetFileFaultHook([dataPath](FileOp op, const std::string& path) { return op == FileOp::Open && path == dataPath ? ENOENT : 0; });
  // Taken after Open, so the editor's own files are in the list and a range file would be the only
  // difference.
  auto before = m_programDir.Entries();

  EXPECT_FALSE(Play()) << "a player without a file plays nothing";
  // Removed before the remaining checks. The check above is not fatal, so this line is reached
  // even when it fails.
  SetFileFaultHook(nullptr);
  EXPECT_EQ(m_errors.Messages(),
            std::vector<std::string>{CannotOpenMessage(m_view.Session().Work().m_dataPath, std::strerror(ENOENT))});
  EXPECT_EQ(m_programDir.Entries(), before) << "no range file is made";
}

TEST_F(PlayTest, ARangeFileThatCannotBeMadeIsSaid) {
  Open("song.mp3");
  m_profile->values["player_app"] = m_player;
  // Every letter's play file name is taken by a folder.
  for (char letter = 'A'; letter <= 'Y'; ++letter) {
    // A folder cannot be opened for writing as a file, so each of the 25 names is taken whichever
    // letter is tried first.
    std::filesystem::create_directory(m_programDir.path() + "/~$p" + letter + "song.mp3");
  }
  EXPECT_FALSE(Play());
  ASSERT_EQ(m_errors.Messages().size(), 1u);
  // The message starts with the path of one of the letters tried, which the test cannot know, so
  // only the part before the letter and the text after it are compared.
  EXPECT_EQ(m_errors.Messages()[0].rfind(m_programDir.path() + "/~$p", 0), 0u) << m_errors.Messages()[0];
  EXPECT_NE(m_errors.Messages()[0].find("song.mp3 を作成できません: all 25 range file names for song.mp3 in " +
                                        m_programDir.path() + "/ are taken by other runs or other files"),
            std::string::npos)
      << m_errors.Messages()[0];
}

// Settings that are there but are no regular file are not read: a pipe would block Play until
// something wrote to it.
TEST_F(PlayTest, SettingsThatAreNoRegularFileAreSaidNotWaitedFor) {
  kt_test::TempDir config;
  // Set before the two calls below, which then find the settings folder inside the temporary one
  // and not in the user's own.
  kt_test::EnvScope configHome("XDG_CONFIG_HOME", config.path());
  std::filesystem::create_directories(SettingsFolder());
  const std::string ini = KeyFileProfile::DefaultPath();
  ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
  // Takes the place of the FakeProfile, so m_profile has no effect in this test.
  m_app.SetProfileStore(std::make_shared<KeyFileProfile>(ini));
  Open("song.mp3");
  auto before = m_programDir.Entries();

  EXPECT_FALSE(Play());
  // The settings could not be read, so this one message is all that happens; the play does not
  // fall back to the associated program.
  EXPECT_EQ(m_errors.Messages(), std::vector<std::string>{CannotReadMessage(ini, reason::kNotARegularFile)});
  EXPECT_EQ(m_programDir.Entries(), before) << "nothing to play, no range file";
}

TEST_F(PlayTest, ReadsThePlayerFromTheHandWrittenSettingsFile) {
  kt_test::TempDir config;
  kt_test::EnvScope configHome("XDG_CONFIG_HOME", config.path());
  std::filesystem::create_directories(SettingsFolder());
  // The header is the same text as kSection, with single backslashes in the file. The title holds
  // a comma and a semicolon, to show that the value is not cut at either.
  std::string ini = "[ostrel\\kelvane\\tezu\\sdi]\nplayer_app=" + m_player +
                    "\nplayer_format=--title \"a,b;c\" \"%s\"\n";
  kt_test::WriteFile(KeyFileProfile::DefaultPath(), kt_test::Bytes(ini.begin(), ini.end()));
  m_app.SetProfileStore(std::make_shared<KeyFileProfile>(KeyFileProfile::DefaultPath()));
  Open("song.mp3");

  auto args = Play();
  ASSERT_TRUE(args);
  ASSERT_EQ(args->size(), 3u) << ::testing::PrintToString(*args);
  EXPECT_EQ((*args)[0], "--title");
  EXPECT_EQ((*args)[1], "a,b;c");
  ExpectPlayRangeFile((*args)[2], "song.mp3");
}

// With no player entry the desktop's associated program is started instead. Its own arguments
// surround those made from the format.
TEST_F(PlayTest, WithoutAPlayerTheDesktopsProgramForTheRangeFileIsStarted) {
  const kt_test::FakeDesktop& desktop = kt_test::SharedFakeDesktop();
  // LANGUAGE can select translated texts, and the title expected below is the untranslated one.
  kt_test::EnvScope language("LANGUAGE", std::nullopt);
  const std::string name = "a \"b\" $(c);-d.mp3";
  Open(name);

  // The associated program writes its own record, not m_record.
  auto args = Play(desktop.record);
  ASSERT_TRUE(args) << "the associated program did not run";
  // Six arguments from the program's entry, the path, then "--tail".
  ASSERT_EQ(args->size(), 8u) << ::testing::PrintToString(*args);
  EXPECT_EQ(Args(args->begin(), args->begin() + 6),
            (Args{"--title", "Fake Player", "--from", desktop.desktopFile, "--icon", "kt-fake-icon"}));
  ExpectPlayRangeFile((*args)[6], name);
  EXPECT_EQ((*args)[7], "--tail");

  // The format's arguments take the place of the Exec line's file code.
  m_profile->values["player_format"] = "--start 5 %s";
  args = Play(desktop.record);
  ASSERT_TRUE(args);
  // Six again, the three words of the format, then "--tail".
  ASSERT_EQ(args->size(), 10u) << ::testing::PrintToString(*args);
  EXPECT_EQ((*args)[6], "--start");
  EXPECT_EQ((*args)[7], "5");
  ExpectPlayRangeFile((*args)[8], name);
  EXPECT_EQ((*args)[9], "--tail");
}

// The missing range file must stop the fallback as well: the associated program is not started
// without a file.
TEST_F(PlayTest, WithoutAPlayerOrARangeFileNothingIsStarted) {
  const kt_test::FakeDesktop& desktop = kt_test::SharedFakeDesktop();
  Open("song.mp3");
  const std::string dataPath = m_view.Session().Work().m_dataPath;
  SetFileFaultHook([dataPath](FileOp op, const std::string& path) { return op == FileOp::Open && path == dataPath ? ENOENT : 0; });
  EXPECT_FALSE(Play(desktop.record));
  SetFileFaultHook(nullptr);
  // One message and no more, so nothing is added about a program that could not be started.
  EXPECT_EQ(m_errors.Messages().size(), 1u) << "the data file that did not open is said";
}

}  // namespace
