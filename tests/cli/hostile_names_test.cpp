// File names anyone can choose: blanks, quotes, shell characters, newlines, a leading '-',
// bytes that are not UTF-8 and names at the length limit. Each name is opened, imported, saved
// to and played through the driver as a whole process; each works or fails with a reason, and
// no shell ever reads one (a name that a shell would run leaves a marker file behind).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/argument_recorder.h"
#include "support/case_names.h"
#include "support/cli_runner.h"
#include "support/env_scope.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;
using kt_test::Bytes;

const char kShellMarker[] = "PWNED";

struct HostileName {
  const char* label;
  std::string name;
};
void PrintTo(const HostileName& name, std::ostream* out) { *out << name.label; }

// A name of exactly length bytes ending in ".mp3".
std::string NameOfLength(size_t length, char fill = 'n') { return std::string(length - 4, fill) + ".mp3"; }

std::vector<HostileName> HostileNames() {
  return {
      {"blanks", "two  blanks .mp3"},
      {"double_quotes", "say \"hi\" \".mp3"},
      {"single_quote", "it's.mp3"},
      {"dollar_and_backticks", "$(touch PWNED)${HOME}`touch PWNED`$.mp3"},
      {"semicolons", "a;touch PWNED;b.mp3"},
      {"newline", "two\nlines.mp3"},
      {"leading_dash", "-rf.mp3"},
      {"double_dash", "--help"},
      {"not_utf8", "\xff\xfe caf\xe9 \x80.mp3"},
      {"backslash_and_globs", "back\\slash *?[a].mp3"},
      {"equals_and_colon", "k=v:1.mp3"},
      {"percent_and_hash", "100%s %d %% #x#.mp3"},
      {"like_a_range_file", "~$pAsong.mp3"},
      {"control_bytes", "tab\tbell\a\x1b[1m.mp3"},
      // "~" + name + ".thd" is exactly 255 bytes: the longest name the working files can take.
      {"longest_openable", NameOfLength(250)},
  };
}

class HostileNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_programDir);
    fs::create_directories(m_in);
    fs::create_directories(m_out);
    fs::create_directories(m_dir / "fake player");
    m_cli = kt_test::CopyCliInto(m_programDir);

    // The player keeps what it was given: its arguments NUL-separated (a name may hold a
    // newline) and a copy of the file, which the driver's sweep deletes once the run ends.
    kt_test::WriteArgumentRecorder(m_player, m_dir / "record",
                                   "printf '%s\\0' \"$@\" > '" + m_playedArguments + "'\n"
                                   "cat \"$1\" > '" + m_playedCopy + "'\n");
    const std::string settings = m_dir / "config/ostrel/kelvane/tezu/sdi";
    fs::create_directories(settings);
    std::ofstream ini(settings + "/kelvane_tezusdi.ini", std::ios::binary);
    ini << "[ostrel\\kelvane\\tezu\\sdi]\nplayer_app=" << m_player << "\n";

    // Relative names and anything a shell would run land in the test's own folder.
    char* here = ::getcwd(nullptr, 0);
    m_previousDirectory = here ? here : "/";
    std::free(here);
    ASSERT_EQ(::chdir(m_dir.path().c_str()), 0);
  }

  void TearDown() override {
    EXPECT_FALSE(kt_test::FileExists(m_dir / kShellMarker)) << "a shell read a file name";
    EXPECT_EQ(::chdir(m_previousDirectory.c_str()), 0);
  }

  kt_test::CommandOutput Edit(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {m_cli, "edit"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return kt_test::RunCaptured(argv);
  }

  // After every run the program directory holds the program and nothing else.
  void ExpectNoWorkingFilesLeft(const std::string& context) {
    EXPECT_EQ(kt_test::EntriesBesideProgram(m_programDir), std::vector<std::string>{"kelvane_tezusdi-cli"})
        << context;
  }

  // The output folder holds exactly names: no hidden file of a save stays behind.
  void ExpectOutputFolderHolds(const std::vector<std::string>& names, const std::string& context) {
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kt_test::EntriesBesideProgram(m_out), expected) << context;
  }

  kt_test::TempDir m_dir;
  std::string m_programDir = m_dir / "program dir";
  std::string m_in = m_dir / "in";
  std::string m_out = m_dir / "out";
  std::string m_player = m_dir / "fake player/play";
  std::string m_playedArguments = m_dir / "played-arguments";
  std::string m_playedCopy = m_dir / "played-copy";
  kt_test::EnvScope m_config{"XDG_CONFIG_HOME", m_dir / "config"};
  std::string m_cli;
  std::string m_previousDirectory;

  // Two different frame streams: what was opened and what was imported stay told apart.
  const Bytes m_stream = kt_test::FrameStream(8, 417);
  const Bytes m_other = kt_test::FrameStream(3, 418, {0xFF, 0xFB, 0x90, 0xC4});  // the same bit rate: no VBR to head
};

class HostileNameTest : public HostileNamesTest, public ::testing::WithParamInterface<HostileName> {};

TEST_P(HostileNameTest, OpensAndSavesUnderTheName) {
  const std::string& name = GetParam().name;
  kt_test::WriteFile(m_in + "/" + name, m_stream);

  kt_test::CommandOutput run = Edit({m_in + "/" + name, "save=" + m_out + "/" + name});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(kt_test::ReadFile(m_out + "/" + name), m_stream) << "open then save gives the file back";
  ExpectOutputFolderHolds({name}, "first save");

  // Over the existing target: replaced, and again nothing beside it.
  kt_test::WriteFile(m_in + "/other.mp3", m_other);
  run = Edit({m_in + "/other.mp3", "save=" + m_out + "/" + name});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(kt_test::ReadFile(m_out + "/" + name), m_other);
  ExpectOutputFolderHolds({name}, "save over the target");
  ExpectNoWorkingFilesLeft("after the saves");
}

TEST_P(HostileNameTest, OpenStepAndImportTakeTheName) {
  const std::string& name = GetParam().name;
  kt_test::WriteFile(m_in + "/" + name, m_other);
  kt_test::WriteFile(m_in + "/plain.mp3", m_stream);

  // File Open of the name from another loaded file.
  kt_test::CommandOutput run =
      Edit({m_in + "/plain.mp3", "open=" + m_in + "/" + name, "save=" + m_out + "/opened.mp3"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(kt_test::ReadFile(m_out + "/opened.mp3"), m_other);

  // Import at the selection start 0: the imported bytes, then the whole data.
  run = Edit({m_in + "/plain.mp3", "import=" + m_in + "/" + name, "save=" + m_out + "/imported.mp3"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(kt_test::ReadFile(m_out + "/imported.mp3"), kt_test::Concat({m_other, m_stream}));
  ExpectNoWorkingFilesLeft("after open and import");
}

TEST_P(HostileNameTest, PlaysTheRangeFileAsOneArgument) {
  const std::string& name = GetParam().name;
  kt_test::WriteFile(m_in + "/" + name, m_stream);

  kt_test::CommandOutput run = Edit({m_in + "/" + name, "select=0:1", "play"});
  ASSERT_EQ(run.status, 0) << run.err;

  const Bytes recorded = kt_test::ReadFile(m_playedArguments);
  ASSERT_FALSE(recorded.empty()) << "the player did not run";
  ASSERT_EQ(recorded.back(), 0);
  const std::string argument(recorded.begin(), recorded.end() - 1);
  ASSERT_EQ(argument.find('\0'), std::string::npos) << "the path reached the player in pieces";
  // The program directory, "~$p", a letter "A" to "Y" and the name, byte for byte.
  const std::string prefix = m_programDir + "/~$p";
  ASSERT_EQ(argument.size(), prefix.size() + 1 + name.size()) << argument;
  EXPECT_EQ(argument.substr(0, prefix.size()), prefix) << argument;
  const char letter = argument[prefix.size()];
  EXPECT_TRUE(letter >= 'A' && letter <= 'Y') << argument;
  EXPECT_EQ(argument.substr(prefix.size() + 1), name) << argument;
  EXPECT_EQ(kt_test::ReadFile(m_playedCopy), m_stream) << "the whole data was selected";
  ExpectNoWorkingFilesLeft("the play file goes with the sweep");
}

INSTANTIATE_TEST_SUITE_P(Names, HostileNameTest, ::testing::ValuesIn(HostileNames()),
                         kt_test::CaseName());

// The driver takes its FILE as a file whatever it starts with, also given relative.
TEST_F(HostileNamesTest, LeadingDashNamesGivenRelative) {
  kt_test::WriteFile(m_dir / "-x.mp3", m_stream);
  kt_test::WriteFile(m_dir / "-i.mp3", m_other);
  kt_test::CommandOutput run = Edit({"-x.mp3", "import=-i.mp3", "save=-o.mp3"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(kt_test::ReadFile(m_dir / "-o.mp3"), kt_test::Concat({m_other, m_stream}));
  ExpectNoWorkingFilesLeft("relative leading-dash names");
}

// A name whose working-file names would pass the folder's limit ("~" + name + ".thd", 5 bytes
// more; a range file's 4) gets working files under a shortened name with a digest of the whole:
// it opens, edits and saves like any other, and its working files go with the sweep.
class LongNameTest : public HostileNamesTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(LongNameTest, OpensEditsAndSaves) {
  const std::string name = NameOfLength(GetParam());
  kt_test::WriteFile(m_in + "/" + name, m_stream);

  // The second half copied to the clipboard and pasted in front of the whole.
  kt_test::CommandOutput run =
      Edit({m_in + "/" + name, "select=0.5:1", "copy", "select=0:0", "paste", "save=" + m_out + "/" + name});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(kt_test::ReadFile(m_out + "/" + name), kt_test::Concat({kt_test::Slice(m_stream, 1668, 3336), m_stream}));
  ExpectOutputFolderHolds({name}, "saved under its own name");
  ExpectNoWorkingFilesLeft("the shortened names go with the sweep");

  // As File Open from a loaded file, the same.
  kt_test::WriteFile(m_in + "/plain.mp3", m_other);
  run = Edit({m_in + "/plain.mp3", "open=" + m_in + "/" + name, "save=" + m_out + "/opened.mp3"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(kt_test::ReadFile(m_out + "/opened.mp3"), m_stream);
  ExpectNoWorkingFilesLeft("after the open step");
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongNameTest, ::testing::Values(251u, 252u, 255u),
                         [](const auto& case_info) { return std::to_string(case_info.param) + "_bytes"; });

// Only the opened file's name goes into working-file names: an imported file and a target may
// have the longest name the folder holds, 255 bytes, where the save's hidden file cannot take
// its marks in full.
TEST_F(HostileNamesTest, ImportsFromAndSavesToTheLongestName) {
  const std::string longest = NameOfLength(255, 'l');
  const std::string other = NameOfLength(255, 'm');
  kt_test::WriteFile(m_in + "/" + longest, m_other);
  kt_test::WriteFile(m_in + "/plain.mp3", m_stream);

  kt_test::CommandOutput run =
      Edit({m_in + "/plain.mp3", "import=" + m_in + "/" + longest, "save=" + m_out + "/" + longest});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(kt_test::ReadFile(m_out + "/" + longest), kt_test::Concat({m_other, m_stream}));
  ExpectOutputFolderHolds({longest}, "first save");

  // Saved over, and a second long target beside it sharing the first 200 bytes of its name.
  const std::string sibling = longest.substr(0, 200) + other.substr(200);
  run = Edit({m_in + "/plain.mp3", "save=" + m_out + "/" + longest, "save=" + m_out + "/" + sibling});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(kt_test::ReadFile(m_out + "/" + longest), m_stream);
  EXPECT_EQ(kt_test::ReadFile(m_out + "/" + sibling), m_stream);
  ExpectOutputFolderHolds({longest, sibling}, "saves over and beside");
  ExpectNoWorkingFilesLeft("after the saves");
}

}  // namespace
