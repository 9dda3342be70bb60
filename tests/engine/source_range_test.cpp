// The data as the source's range: kept open under a read lease for as long as a piece of the data
// reads it, copied when another process wants to write the source, and never saved when it may
// have changed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/mpeg_work_file.h"
#include "framework/error_report.h"
#include "framework/file.h"
#include "framework/signal_route.h"
#include "support/cli_runner.h"
#include "support/test_files.h"
#include "support/work_data.h"
#include "support/outcomes.h"

using kt_test::Bytes;
using kt_test::Concat;
using kt_test::DataBytesOf;
using kt_test::ReadFile;

namespace {

class SourceRangeTest : public testing::Test {
 protected:
  void SetUp() override {
    m_bytes = Concat({kt_test::Id3v2Tag(40), kt_test::FrameStream(60, 418),
                      kt_test::Id3v1Tag("Title", "Artist", "Album", "2001", "Comment", 8)});
    m_source = m_sources / "song.mp3";
    kt_test::WriteFile(m_source, m_bytes);
  }
  void TearDown() override { SourceLease::SetLeaseLostForTesting(false); }
  // A source several of the copy's steps long.
  void UseLongSource() {
    m_bytes = Concat({kt_test::Id3v2Tag(40), kt_test::FrameStream(9000, 418)});
    m_source = m_sources / "long.mp3";
    kt_test::WriteFile(m_source, m_bytes);
  }
  Bytes Saved(const std::string& name = "out.mp3") {
    const std::string path = m_sources / name;
    EXPECT_TRUE(kt_test::Done(kt_test::Saved(m_work, path)));
    return ReadFile(path);
  }

  kt_test::TempDir m_sources;
  kt_test::ProgramDirScope m_program;
  Bytes m_bytes;
  std::string m_source;
  // Declared last and so destroyed first: the work file is gone before the directories it uses.
  CMpegWorkFile m_work;
};

// Lease breaks served as the window's and the driver's loops do.
int RunOtherProcess(const std::string& command) {
  // The other process is held in its open until the lease is given up, so signals have to be
  // served while the command runs; merely waiting for it would leave both sides waiting.
  return kt_test::RunOtherProcessServing(command, [] { WaitForRoutedSignals(10); });
}

TEST_F(SourceRangeTest, OpenCopiesHeadAndTailAndLeavesTheDataInTheSource) {
  ASSERT_TRUE(kt_test::Done(kt_test::Opened(m_work, m_source)));
  ASSERT_TRUE(m_work.IsDataSourceRange()) << "no lease on a file of our own";
  EXPECT_EQ(ReadFile(m_work.m_dataPath), Bytes()) << "nothing copied";
  EXPECT_EQ(DataBytesOf(m_work), kt_test::Slice(m_bytes, 50, 50 + 60 * 418));
  EXPECT_EQ(m_work.m_bitrate, 128u);
  EXPECT_EQ(Saved(), m_bytes);
  // Other runs and Import may still open the source, also exclusively.
  CFile other;
  EXPECT_TRUE(other.Open(m_source, CFile::modeRead));
}

TEST_F(SourceRangeTest, WithoutALeaseOpenCopiesTheDataAndSavesTheSame) {
  ASSERT_EQ(m_work.Open(m_source), 1);
  const Bytes leased = Saved("leased.mp3");
  // In force from here to the end of the test, so m_work above still got its lease and serves as
  // the comparison.
  kt_test::NoLeaseScope noLease;
  CMpegWorkFile copied;
  ASSERT_EQ(copied.Open(m_source), 1);
  EXPECT_FALSE(copied.IsDataSourceRange());
  EXPECT_EQ(ReadFile(copied.m_dataPath), kt_test::Slice(m_bytes, 50, 50 + 60 * 418));
  ASSERT_EQ(copied.Save(m_sources / "copied.mp3"), 1);
  EXPECT_EQ(ReadFile(m_sources / "copied.mp3"), leased);
}

TEST_F(SourceRangeTest, AWriterAlreadyPresentMeansNoLeaseAndACopy) {
  CFile writer;
  ASSERT_TRUE(writer.Open(m_source, CFile::modeWrite));
  ASSERT_TRUE(kt_test::Done(kt_test::Opened(m_work, m_source)));
  EXPECT_FALSE(m_work.IsDataSourceRange());
  EXPECT_EQ(ReadFile(m_work.m_dataPath), kt_test::Slice(m_bytes, 50, 50 + 60 * 418));
  EXPECT_EQ(Saved(), m_bytes);
}

struct ChangeCase {
  const char* name;
  const char* command;  // run by /bin/sh with $1 … as the source's path: see below
  // Whether the command opens the source itself for writing, which is what makes the kernel break
  // a read lease.
  bool breaksTheLease;
};

class OtherProcessChangesTheSource : public SourceRangeTest, public testing::WithParamInterface<ChangeCase> {};

TEST_P(OtherProcessChangesTheSource, NeverChangesWhatTheEditorSaves) {
  ASSERT_EQ(m_work.Open(m_source), 1);
  ASSERT_TRUE(m_work.IsDataSourceRange());
  const std::string quoted = "'" + m_source + "'";
  std::string command = GetParam().command;
  // Puts the quoted path in for each SRC and ends when none is left, so the path must not contain
  // SRC itself.
  for (size_t at; (at = command.find("SRC")) != std::string::npos;) command.replace(at, 3, quoted);
  ASSERT_EQ(RunOtherProcess(command), 0) << command;
  EXPECT_NE(ReadFile(m_source), m_bytes) << "the other process changed the file";
  // A broken lease means that the data was copied out before the writer went on. After a rename,
  // the old file stays readable through the open handle, so the range remains.
  EXPECT_EQ(m_work.IsDataSourceRange(), !GetParam().breaksTheLease);
  EXPECT_FALSE(m_work.DataMayBeDamaged());
  EXPECT_EQ(Saved(), m_bytes);
}

// The overwrite at offset 600 falls inside the audio data. The rename gives the name to another
// file and never opens the leased one for writing, so no break comes.
INSTANTIATE_TEST_SUITE_P(
    Changes, OtherProcessChangesTheSource,
    testing::Values(ChangeCase{"truncating", ": > SRC", true},
                    ChangeCase{"overwriting_in_place", "printf 'XXXXXXXX' | dd of=SRC bs=1 seek=600 conv=notrunc 2>/dev/null", true},
                    ChangeCase{"appending", "printf 'more' >> SRC", true},
                    ChangeCase{"replacing_by_rename", "printf 'new' > SRC.new && mv SRC.new SRC", false}),
    [](const testing::TestParamInfo<ChangeCase>& change) { return std::string(change.param.name); });

TEST_F(SourceRangeTest, ABreakCopiesTheDataIntoTheWorkingFileAndLetsGo) {
  ASSERT_EQ(m_work.Open(m_source), 1);
  EXPECT_EQ(SourceLease::BreakLeasesForTesting(), 1);
  EXPECT_FALSE(m_work.IsDataSourceRange());
  EXPECT_FALSE(m_work.DataMayBeDamaged());
  EXPECT_EQ(ReadFile(m_work.m_dataPath), kt_test::Slice(m_bytes, 50, 50 + 60 * 418));
  EXPECT_EQ(Saved(), m_bytes);
  // Let go: a writer now opens at once.
  CFile writer;
  EXPECT_TRUE(writer.Open(m_source, CFile::modeWrite));
}

// A copy made for a break is the data as opened: a VBR stream's header frame is saved as it was.
TEST_F(SourceRangeTest, AnUneditedCopySavesTheVbrSourceByteForByte) {
  const std::string mp3 = kt_test::LameMp3({"-V", "2"}, 44100, 2.0);
  if (mp3.empty()) GTEST_SKIP() << "lame missing";
  const Bytes vbr = ReadFile(mp3);
  kt_test::WriteFile(m_source, vbr);
  ASSERT_EQ(m_work.Open(m_source), 1);
  ASSERT_EQ(SourceLease::BreakLeasesForTesting(), 1);
  EXPECT_EQ(Saved(), vbr);
  CMpegWorkFile again;
  ASSERT_EQ(again.Open(m_source), 1);
  ASSERT_TRUE(kt_test::Done(kt_test::Saved(again, m_source)));
  EXPECT_EQ(ReadFile(m_source), vbr);
}

TEST_F(SourceRangeTest, ALeaseLostBeforeTheCopyEndedIsSaidAndNeverSaved) {
  ErrorRecorder reports;
  ASSERT_EQ(m_work.Open(m_source), 1);
  SourceLease::SetLeaseLostForTesting(true);
  SourceLease::BreakLeasesForTesting();
  SourceLease::SetLeaseLostForTesting(false);
  EXPECT_TRUE(m_work.DataMayBeDamaged());
  ASSERT_EQ(reports.Messages().size(), 1u);
  EXPECT_NE(reports.Messages()[0].find(m_source), std::string::npos) << reports.Messages()[0];
  const Outcome refused = kt_test::Saved(m_work, m_sources / "out.mp3");
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.Why().Reason().find("damaged"), std::string::npos) << refused.Why().Reason();
  EXPECT_FALSE(kt_test::FileExists(m_sources / "out.mp3"));
}

TEST_F(SourceRangeTest, ASourceThatChangedWhileSavingFailsTheSave) {
  ASSERT_EQ(m_work.Open(m_source), 1);
  SourceLease::SetLeaseLostForTesting(true);
  Outcome refused = kt_test::Saved(m_work, m_sources / "out.mp3");
  EXPECT_FALSE(refused);
  SourceLease::SetLeaseLostForTesting(false);
  EXPECT_TRUE(m_work.DataMayBeDamaged());
  refused = kt_test::Saved(m_work, m_sources / "again.mp3");
  EXPECT_FALSE(refused) << "damaged data stays unsaved";
}

TEST_F(SourceRangeTest, SaveOverTheSourceItselfKeepsTheData) {
  ASSERT_EQ(m_work.Open(m_source), 1);
  ASSERT_TRUE(kt_test::Done(kt_test::Saved(m_work, m_source)));
  EXPECT_EQ(ReadFile(m_source), m_bytes);
  EXPECT_FALSE(m_work.IsDataSourceRange()) << "the data moved to its working file first";
  EXPECT_EQ(Saved(), m_bytes);
}

TEST_F(SourceRangeTest, DataThatNoLongerReadsTheSourceLetsItGo) {
  ASSERT_EQ(m_work.Open(m_source), 1);
  std::string rangePath;
  {
    CFile data;
    ASSERT_EQ(m_work.OpenDataFile(data), 1);
    EXPECT_TRUE(data.IsRange());
    EXPECT_TRUE(kt_test::Done(m_work.WriteRangeToTemp(data, '1', rangePath, 418, 60 * 418)));
  }
  // The range file's bytes become the data, as a command makes its data: no piece reads the source.
  CFile adopted;
  ASSERT_EQ(m_work.OpenForRead(adopted, rangePath), 1);
  m_work.ReplaceData(adopted.PiecesOf(0, adopted.GetLength()));
  adopted.Close();
  EXPECT_FALSE(m_work.IsDataSourceRange());
  CFile writer;
  EXPECT_TRUE(writer.Open(m_source, CFile::modeWrite)) << "no lease is left";
  EXPECT_EQ(Saved(), Concat({kt_test::Slice(m_bytes, 0, 50), kt_test::Slice(m_bytes, 50 + 418, m_bytes.size())}));
}

TEST_F(SourceRangeTest, AViewReadsOnlyItsRangeAndKeepsItsOwnPosition) {
  ASSERT_EQ(m_work.Open(m_source), 1);
  CFile first, second;
  ASSERT_EQ(m_work.OpenDataFile(first), 1);
  ASSERT_EQ(m_work.OpenDataFile(second), 1);
  EXPECT_EQ(first.GetLength(), 60u * 418u);
  first.Seek(100, CFile::begin);
  uint8_t byte = 0;
  // Moves the second view while the first stands at 100; the check below shows that the two share
  // no position, though they read the same source.
  second.Seek(0, CFile::begin);
  ASSERT_EQ(second.Read(&byte, 1), 1u);
  EXPECT_EQ(byte, 0xFF) << "the range starts at the first frame";
  EXPECT_EQ(first.Seek(0, CFile::current), 100u);
  uint8_t tail[16];
  first.Seek(-4, CFile::end);
  // Sixteen bytes are asked for, but the range ends after four. The 128 bytes of the tag that
  // follow in the file must not appear.
  EXPECT_EQ(first.Read(tail, sizeof tail), 4u) << "the ID3v1 tag lies behind the range";
  EXPECT_THROW(first.Write(tail, 1), CFileException);
}

// A break that comes in the middle of a long read or copy is served there: the running reader
// goes on in the copy at the same position, and the writer goes on before the command ends.
struct MidCommandCase {
  const char* name;
  int atRead;  // the read of the source that the break comes at
};

class BreakInsideACommand : public SourceRangeTest, public testing::WithParamInterface<MidCommandCase> {
 protected:
  void SetUp() override {
    UseLongSource();
  }
  // Posts the break, as the kernel's signal comes, at the atRead-th read of the source or the data.
  void PostBreakAt(int atRead, const std::string& source) {
    auto reads = std::make_shared<int>(0);
    SetFileFaultHook([this, reads, atRead, source](FileOp op, const std::string& path) {
      if (op == FileOp::Read && (path == source || path == m_work.m_dataPath) && ++*reads == atRead) {
        SourceLease::PostLeaseBreaksForTesting();
      }
      return 0;
    });
  }
  void TearDown() override {
    SetFileFaultHook(nullptr);
    SourceRangeTest::TearDown();
  }
};

TEST_P(BreakInsideACommand, ServedInsideTheSaveWhichWritesTheSameBytes) {
  ASSERT_EQ(m_work.Open(m_source), 1);
  PostBreakAt(GetParam().atRead, m_source);
  EXPECT_EQ(Saved(), m_bytes);
  // Removed before the checks, whose own reads must not be counted.
  SetFileFaultHook(nullptr);
  EXPECT_FALSE(m_work.IsDataSourceRange()) << "served before the save returned";
  EXPECT_FALSE(m_work.DataMayBeDamaged());
  EXPECT_EQ(ReadFile(m_work.m_dataPath), kt_test::Slice(m_bytes, 50, m_bytes.size()));
  CFile writer;
  EXPECT_TRUE(writer.Open(m_source, CFile::modeWrite)) << "let go";
}

TEST_P(BreakInsideACommand, ServedInsideACommandsCopyWhichWritesTheSameBytes) {
  ASSERT_EQ(m_work.Open(m_source), 1);
  std::string rangePath;
  {
    CFile data;
    ASSERT_EQ(m_work.OpenDataFile(data), 1);
    PostBreakAt(GetParam().atRead, m_source);
    PieceList pieces(data.PiecesOf(0, 418 * 1000));
    pieces.Join(PieceList(data.PiecesOf(418 * 2000, 418 * 9000)));
    EXPECT_TRUE(kt_test::Done(m_work.WritePiecesToTemp('3', pieces, rangePath)));
    EXPECT_FALSE(m_work.IsDataSourceRange()) << "served inside the copy";
  }
  const Bytes frames = kt_test::Slice(m_bytes, 50, m_bytes.size());
  EXPECT_EQ(ReadFile(rangePath), Concat({kt_test::Slice(frames, 0, 418 * 1000), kt_test::Slice(frames, 418 * 2000, frames.size())}));
  EXPECT_FALSE(m_work.DataMayBeDamaged());
}

TEST_P(BreakInsideACommand, ServedInsideOpenWhichReadsTheSameStream) {
  PostBreakAt(GetParam().atRead, m_source);
  ASSERT_TRUE(kt_test::Done(kt_test::Opened(m_work, m_source)));
  SetFileFaultHook(nullptr);
  EXPECT_FALSE(m_work.IsDataSourceRange());
  EXPECT_FALSE(m_work.DataMayBeDamaged());
  EXPECT_EQ(m_work.m_dataLength, 9000u * 418u);
  EXPECT_EQ(Saved(), m_bytes);
}

TEST_P(BreakInsideACommand, FromAnotherProcessReleasesTheWriterBeforeTheSaveEnds) {
  ASSERT_EQ(m_work.Open(m_source), 1);
  bool released = false;
  {
    // Here the break comes from a real writer that truncates the source, so a read of the source
    // after its release would find nothing. The scope ends the writer before the source is
    // examined.
    kt_test::WriterAtRead writer(m_work, m_source, GetParam().atRead);
    EXPECT_EQ(Saved(), m_bytes) << "the truncated source is never read";
    ASSERT_TRUE(writer.started());
    // Asked right after the save returns: the writer must have got through by then.
    released = writer.released();
  }
  EXPECT_TRUE(released) << "the writer waited for the whole save";
  EXPECT_FALSE(m_work.DataMayBeDamaged());
  EXPECT_EQ(ReadFile(m_source), Bytes()) << "the writer truncated it";
  // The source is empty now, so this second save can draw only on the copy.
  EXPECT_EQ(Saved("again.mp3"), m_bytes);
}

INSTANTIATE_TEST_SUITE_P(Reads, BreakInsideACommand,
                         testing::Values(MidCommandCase{"first_read", 1}, MidCommandCase{"second_read", 2},
                                         MidCommandCase{"third_read", 3}),
                         [](const testing::TestParamInfo<MidCommandCase>& run) { return std::string(run.param.name); });

}  // namespace

namespace {

// Data checked before it replaces anything: what a break, a lost lease or a changed source left
// behind is refused with its own reason, and the file saved over keeps its old content.
class CheckedBeforeReplaceTest : public BreakInsideACommand {
 protected:
  // The break comes at the atRead-th read, and the lease turns out lost: the break's copy came
  // after the writer, as when the lease-break time ran out on a large source.
  void LoseTheLeaseAt(int atRead) {
    auto reads = std::make_shared<int>(0);
    SetFileFaultHook([this, reads, atRead](FileOp op, const std::string& path) {
      if (op == FileOp::Read && (path == m_source || path == m_work.m_dataPath) && ++*reads == atRead) {
        SourceLease::SetLeaseLostForTesting(true);
        SourceLease::PostLeaseBreaksForTesting();
      }
      return 0;
    });
  }
  std::string Target() {
    const std::string target = m_sources / "target.mp3";
    kt_test::WriteFile(target, m_old);
    return target;
  }
  std::vector<std::string> SourceFolder() { return kt_test::EntriesBesideProgram(m_sources.path()); }
  const Bytes m_old = kt_test::FrameStream(3, 209, {0xFF, 0xFB, 0x50, 0x64});
};

TEST_P(CheckedBeforeReplaceTest, ALeaseLostInsideTheSavesCopyKeepsTheTarget) {
  ErrorRecorder reports;
  ASSERT_EQ(m_work.Open(m_source), 1);
  const std::string target = Target();
  LoseTheLeaseAt(GetParam().atRead);
  Outcome refused = kt_test::Saved(m_work, target);
  EXPECT_FALSE(refused);
  SetFileFaultHook(nullptr);
  SourceLease::SetLeaseLostForTesting(false);
  EXPECT_EQ(refused.Why().Reason(), "the source changed before its data was copied: the data may be damaged");
  EXPECT_EQ(ReadFile(target), m_old) << "replaced although the data may be damaged";
  EXPECT_EQ(SourceFolder(), (std::vector<std::string>{"long.mp3", "target.mp3"})) << "the new file stayed";
  ASSERT_EQ(reports.Messages().size(), 1u);
  EXPECT_NE(reports.Messages()[0].find(m_source), std::string::npos) << reports.Messages()[0];
  refused = kt_test::Saved(m_work, target);
  EXPECT_FALSE(refused) << "damaged data stays unsaved";
}

TEST_P(CheckedBeforeReplaceTest, AClipboardCopiedWhileTheLeaseWasLostStaysMarked) {
  ErrorRecorder reports;
  ASSERT_EQ(m_work.Open(m_source), 1);
  std::string clipPath;
  {
    CFile data;
    ASSERT_EQ(m_work.OpenDataFile(data), 1);
    LoseTheLeaseAt(GetParam().atRead);
    EXPECT_TRUE(kt_test::Done(m_work.WriteRangeFile(data, 'c', 0, 418 * 9000, clipPath)));
    SetFileFaultHook(nullptr);
    SourceLease::SetLeaseLostForTesting(false);
  }
  ASSERT_FALSE(clipPath.empty());
  EXPECT_TRUE(m_work.DataMayBeDamaged());

  // Another file opened: its data is sound, but the clipboard keeps the mark; pasting it is
  // refused with the reason, and the data and its save stay as they were.
  const std::string other = m_sources / "other.mp3";
  kt_test::WriteFile(other, m_old);
  ASSERT_EQ(m_work.Open(other), 1);
  EXPECT_FALSE(m_work.DataMayBeDamaged());
  CFile clip;
  ASSERT_EQ(m_work.OpenForRead(clip, clipPath), 1);
  CFile data;
  ASSERT_EQ(m_work.OpenDataFile(data), 1);
  CFilePieces pasted = clip.PiecesOf(0, clip.GetLength());
  const CFilePieces whole = data.PiecesOf(0, data.GetLength());
  pasted.insert(pasted.end(), whole.begin(), whole.end());
  try {
    m_work.ReplaceData(pasted);
    ADD_FAILURE() << "the marked clipboard became data";
  } catch (const CFileException& refused) {
    EXPECT_EQ(refused.GetReason(), "it was copied from a source that changed meanwhile: the data may be damaged");
    EXPECT_EQ(refused.GetPath(), clipPath);
  }
  data.Close();
  clip.Close();
  EXPECT_FALSE(m_work.DataMayBeDamaged());
  const std::string target = Target();
  EXPECT_TRUE(kt_test::Done(kt_test::Saved(m_work, target)));
  EXPECT_EQ(ReadFile(target), m_old);
}

// The copy a break needs cannot be made (the disk is full): the reason says so, not that the
// source changed, and nothing is saved from the source's range left without its lease.
TEST_F(CheckedBeforeReplaceTest, NoSpaceForABreaksCopyIsNamedAsSuch) {
  ErrorRecorder reports;
  ASSERT_EQ(m_work.Open(m_source), 1);
  SetFileFaultHook([this](FileOp op, const std::string& path) {
    return op == FileOp::Write && path == m_work.m_dataPath ? ENOSPC : 0;
  });
  ASSERT_EQ(SourceLease::BreakLeasesForTesting(), 1);
  SetFileFaultHook(nullptr);
  EXPECT_TRUE(m_work.DataMayBeDamaged());
  ASSERT_EQ(reports.Messages().size(), 1u);
  EXPECT_NE(reports.Messages()[0].find("No space left on device"), std::string::npos) << reports.Messages()[0];
  EXPECT_EQ(reports.Messages()[0].find("変更されました"), std::string::npos) << reports.Messages()[0];
  const std::string target = Target();
  const Outcome refused = kt_test::Saved(m_work, target);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.Why().Reason(),
            "the source's data could not be copied before another program wrote to it: No space left on device");
  EXPECT_EQ(ReadFile(target), m_old);
}

INSTANTIATE_TEST_SUITE_P(Reads, CheckedBeforeReplaceTest,
                         testing::Values(MidCommandCase{"first_read", 1}, MidCommandCase{"second_read", 2},
                                         MidCommandCase{"third_read", 3}),
                         [](const testing::TestParamInfo<MidCommandCase>& run) { return std::string(run.param.name); });

// Copies made without a lease are compared with the source as it was at the open: a change while
// Open copies refuses the open with the reason; nothing is loaded.
struct LeaselessCase {
  const char* name;
  bool fuse;  // on FUSE the lease is not trusted; else there is none
};

class LeaselessCopyTest : public SourceRangeTest, public testing::WithParamInterface<LeaselessCase> {
 protected:
  void SetUp() override {
    UseLongSource();
    if (GetParam().fuse) {
      SourceLease::SetFileSystemTypeForTesting(0x65735546);
    } else {
      SourceLease::SetLeasesEnabledForTesting(false);
    }
  }
  void TearDown() override {
    SourceLease::SetFileSystemTypeForTesting(0);
    SourceLease::SetLeasesEnabledForTesting(true);
    SetFileFaultHook(nullptr);
    SourceRangeTest::TearDown();
  }
};

TEST_P(LeaselessCopyTest, OpenCopiesTheDataAndSavesWhatWasThere) {
  ASSERT_TRUE(kt_test::Done(kt_test::Opened(m_work, m_source)));
  EXPECT_FALSE(m_work.IsDataSourceRange()) << "a lease trusted";
  kt_test::WriteFile(m_source, Bytes{1, 2, 3});
  EXPECT_EQ(Saved(), m_bytes) << "a change after the copy is no part of the data";
}

TEST_P(LeaselessCopyTest, AChangeWhileOpenCopiesRefusesTheOpen) {
  bool changed = false;
  SetFileFaultHook([&](FileOp op, const std::string& path) {
    if (op == FileOp::Read && path == m_source && !changed) {
      changed = true;
      // Another program writes in the middle of the copy: the size stays, the times move.
      CFile writer;
      EXPECT_TRUE(writer.Open(m_source, CFile::modeReadWrite | CFile::shareDenyNone));
      writer.Seek(static_cast<int64_t>(m_bytes.size() / 2), CFile::begin);
      const uint8_t junk[4] = {0, 0, 0, 0};
      writer.Write(junk, sizeof junk);
      writer.Close();
      struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
      EXPECT_EQ(::utimensat(AT_FDCWD, m_source.c_str(), later, 0), 0);
    }
    return 0;
  });
  const Outcome refused = kt_test::Opened(m_work, m_source);
  EXPECT_FALSE(refused);
  SetFileFaultHook(nullptr);
  EXPECT_TRUE(changed);
  EXPECT_EQ(refused.Why().Reason(), "the file changed while it was being copied");
  EXPECT_EQ(m_work.m_displayName, "") << "nothing loaded";
}

INSTANTIATE_TEST_SUITE_P(Kinds, LeaselessCopyTest,
                         testing::Values(LeaselessCase{"no_lease", false}, LeaselessCase{"fuse", true}),
                         [](const testing::TestParamInfo<LeaselessCase>& run) { return std::string(run.param.name); });

TEST(FileSystemTrust, LeasesOfFuseAndNetworkFileSystemsAreNotTrusted) {
  for (long type : {0x65735546L, 0x6969L, 0xFE534D42L, 0xFF534D42L, 0x01021997L, 0x00C36400L}) {
    EXPECT_FALSE(FileSystemTrustsLeases(type)) << std::hex << type;
  }
  // ext4, tmpfs, btrfs, xfs, overlayfs (its lower layers' changes are undefined by the kernel).
  for (long type : {0xEF53L, 0x01021994L, 0x9123683EL, 0x58465342L, 0x794C7630L}) {
    EXPECT_TRUE(FileSystemTrustsLeases(type)) << std::hex << type;
  }
}

// A real FUSE mount where bindfs is there: the lease is not trusted, so a change made to the
// backing store, not through the mount, never reaches what is saved.
TEST_F(SourceRangeTest, ThroughARealBindfsMountTheDataIsCopiedAtOpen) {
  if (::geteuid() != 0 || kt_test::RunCommand({"sh", "-c", "command -v bindfs >/dev/null"}) != 0) {
    GTEST_SKIP() << "bindfs (as root) is needed";
  }
  const std::string mount = m_sources / "mount";
  std::filesystem::create_directory(mount);
  if (kt_test::RunCommand({"bindfs", m_sources.path(), mount}) != 0) GTEST_SKIP() << "bindfs cannot mount here";
  struct Unmount {
    std::string path;
    ~Unmount() { kt_test::RunCommand({"fusermount", "-u", "-z", path}); }
  } unmount{mount};
  ASSERT_TRUE(kt_test::Done(kt_test::Opened(m_work, mount + "/song.mp3")));
  EXPECT_FALSE(m_work.IsDataSourceRange());
  kt_test::WriteFile(m_source, Bytes(m_bytes.size(), 0x11));  // the backing store itself
  EXPECT_EQ(Saved(), m_bytes);
}

}  // namespace
