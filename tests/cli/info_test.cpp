// kelvane_tezusdi-cli info FILE, run as a whole process from a private copy of the binary.
#include <gtest/gtest.h>

#include <filesystem>

#include "editor/range_tags.h"
#include "engine/mpeg_work_file.h"
#include "framework/file.h"
#include "framework/program_dir.h"
#include "support/cli_runner.h"
#include "support/test_files.h"

using kt_test::Bytes;
using kt_test::Concat;

namespace {

// Runs the info command in a child process and compares the key=value lines it prints, its exit
// status and what it leaves beside its binary. Source writes an input, Info runs the private copy
// on it, and ProgramEntries then lists the program folder, where working files would show. Inputs
// live in a folder of their own, so that list holds only the program and what runs put there. The
// last tests plant files in the program folder to see which of them a run clears away.
class InfoTest : public testing::Test {
 protected:
  void SetUp() override { m_cli = kt_test::CopyCliInto(m_program.path()); }
  kt_test::CommandOutput Info(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {m_cli, "info"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kt_test::RunCaptured(argv);
  }
  std::string Source(const std::string& name, const Bytes& bytes) {
    kt_test::WriteFile(m_sources / name, bytes);
    return m_sources / name;
  }
  std::vector<std::string> ProgramEntries() const { return kt_test::EntriesBesideProgram(m_program.path()); }

  kt_test::TempDir m_sources;
  kt_test::TempDir m_program;
  std::string m_cli;
};

// Ends each line with a newline, the last one too, so the result can be compared with the whole
// output.
std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\n";
  return text;
}

TEST_F(InfoTest, PrintsTheOpenedFile) {
  // The title literal is split after \x01 because a hex escape takes in all the hex digits that
  // follow, and C is one. The fields mix a backslash, control bytes and a byte above 0x7F to show
  // which of them get escaped.
  const Bytes source = Concat({kt_test::Id3v2Tag(20), kt_test::FrameStream(100, 418),
                               kt_test::Id3v1Tag("A\\B\x01" "C", "Art\xE9", "Alb", "1999", "x\ty", 17)});
  const kt_test::CommandOutput run = Info({Source("t.mp3", source)});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The parts add up: 30 bytes of tag, 100 * 418 = 41800 of frames and 128 of closing tag make
  // 41958. Header fields are raw bits, so layer=1 is the code for Layer III and bitrate_index=9
  // means 128 kbit/s. The duration drops its fraction: 41800 / 16000 is 2.6 and prints as 2.
  // Backslash, 0x01 and tab are escaped, while 0xE9 passes through as it is.
  EXPECT_EQ(run.out, Lines({"file=t.mp3", "source_bytes=41958", "data_offset=30", "data_length=41800",
                            "head_bytes=30", "data_bytes=41800", "tail_bytes=128", "title=A\\x5cB\\x01C",
                            "artist=Art\xE9", "album=Alb", "year=1999", "comment=x\\x09y", "genre=17", "sync=0",
                            "ID=1", "layer=1", "protection_bit=1", "bitrate_index=9", "sampling_frequency=0",
                            "padding_bit=1", "private_bit=0", "mode=1", "mode_extension=2", "copyright=0",
                            "original_home=1", "emphasis=0", "bitrate=128", "sample_rate=44100", "duration=2",
                            "summary=t.mp3 | 00:02 | 128bps | 44100bit | #"}));
  EXPECT_EQ(ProgramEntries(), std::vector<std::string>{"kelvane_tezusdi-cli"}) << "working files swept";
}

TEST_F(InfoTest, ANameWithANewlineStaysOnItsLines) {
  const kt_test::CommandOutput run = Info({Source("a\nbitrate=1\\.mp3", kt_test::FrameStream(3, 418))});
  EXPECT_EQ(run.status, 0) << run.err;
  // A raw newline in the name would start a line of its own that reads like a bitrate entry. The
  // backslash is escaped as well, so a name that contains the characters \x0a stays distinct from
  // one with a real newline.
  EXPECT_EQ(run.out.rfind("file=a\\x0abitrate=1\\x5c.mp3\n", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("\nsummary=a\\x0abitrate=1\\x5c.mp3 | 00:00 | 128bps | 44100bit | #\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("\nbitrate=1\n"), std::string::npos) << run.out;
}

TEST_F(InfoTest, SyncAfterStrayBytes) {
  const kt_test::CommandOutput run = Info({Source("s.mp3", Concat({Bytes(5, 0x00), kt_test::FrameStream(3, 418)}))});
  EXPECT_EQ(run.status, 0);
  // sync is the offset of the first frame within the data. The stray bytes stay part of the data:
  // 5 + 3 * 418 = 1259.
  EXPECT_NE(run.out.find("\nsync=5\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\ndata_length=1259\n"), std::string::npos) << run.out;
}

TEST_F(InfoTest, NoSyncOpensWithZeroRates) {
  // Finding no frame is not a failure. The file opens, and with no rate to work from the duration
  // is 0 too.
  const kt_test::CommandOutput run = Info({Source("z.mp3", Bytes(3000, 0x00))});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("\nsync=none\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nbitrate=0\nsample_rate=0\nduration=0\nsummary=z.mp3 | 00:00 | 0bps | 0bit | #\n"),
            std::string::npos)
      << run.out;
}

TEST_F(InfoTest, EmptyFileOpensEmpty) {
  const kt_test::CommandOutput run = Info({Source("e.mp3", {})});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("source_bytes=0\ndata_offset=0\ndata_length=0\nhead_bytes=0\ndata_bytes=0\ntail_bytes=0\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\nsync=none\n"), std::string::npos);
}

TEST_F(InfoTest, FailuresSayWhyAndLeaveNothing) {
  std::filesystem::create_directory(m_sources / "folder.mp3");
  // Made as a 64-bit value before the shift, because 5 << 30 does not fit a 32-bit int.
  ASSERT_TRUE(kt_test::MakeSparseFile(m_sources / "huge.mp3", uint64_t{5} << 30));
  struct Failure {
    std::string path, reason;
  };
  for (const Failure& f : {Failure{m_sources / "missing.mp3", "No such file or directory"},
                           Failure{m_sources / "folder.mp3", "Is a directory"},
                           Failure{m_sources / "huge.mp3", "4 GiB or more"}}) {
    const kt_test::CommandOutput run = Info({f.path});
    EXPECT_EQ(run.status, 1) << f.path;
    EXPECT_EQ(run.out, "") << f.path;
    // The whole of standard error is compared, so a failure gives exactly one line, with the path
    // as it was passed.
    EXPECT_EQ(run.err, "kelvane_tezusdi-cli: cannot open " + f.path + ": " + f.reason + "\n");
    EXPECT_EQ(ProgramEntries(), std::vector<std::string>{"kelvane_tezusdi-cli"}) << f.path;
  }
}

TEST_F(InfoTest, WrongArgumentsShowTheUsage) {
  // Neither a.mp3 nor b.mp3 exists, yet the status is 2 and not the 1 of a file that cannot be
  // opened: the number of arguments is checked first.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"a.mp3", "b.mp3"}}) {
    const kt_test::CommandOutput run = Info(args);
    EXPECT_EQ(run.status, 2) << args.size();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("usage: ", 0), 0u) << run.err;
  }
}

TEST_F(InfoTest, SweepsLeftoversOfEarlierRunsButNoForeignFiles) {
  // The first three have the form of working files: a tilde, the name and .thd or .tdt, or ~$ with
  // two characters and the name. The other two merely begin alike and must survive, so the prefix
  // alone does not decide.
  for (const char* name : {"~old.mp3.thd", "~old.mp3.tdt", "~$1Kold.mp3", "~notes.txt", "~$Report.docx"}) {
    kt_test::WriteFile(m_program / name, {1});
  }
  EXPECT_EQ(Info({Source("a.mp3", kt_test::FrameStream(3, 418))}).status, 0);
  EXPECT_EQ(ProgramEntries(), (std::vector<std::string>{"kelvane_tezusdi-cli", "~$Report.docx", "~notes.txt"}));
}

TEST_F(InfoTest, KeepsTheFilesOfARunThatIsStillAlive) {
  // This test process is the other run: it holds a working file of its own there.
  SetWorkingFolderForTesting(m_program.path());
  // The file has the form of one the sweep would delete, as the test before shows. What protects
  // it is that a living process holds it.
  ASSERT_TRUE(kt_test::HoldNewFile(m_program / "~live.mp3.tdt"));
  const kt_test::CommandOutput run = Info({Source("a.mp3", kt_test::FrameStream(3, 418))});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ProgramEntries(), (std::vector<std::string>{"kelvane_tezusdi-cli", "~live.mp3.tdt"}))
      << "only the driver's own files went";
  // Alone now, this run's sweep takes the rest.
  CMpegWorkFile::SweepTempFiles(range_tag::kAll);
  SetWorkingFolderForTesting(std::string());
  EXPECT_EQ(ProgramEntries(), std::vector<std::string>{"kelvane_tezusdi-cli"});
}

}  // namespace
