// The data as the source's range: kept open under a read lease until the first new data, copied
// when another process wants to write the source, and never saved when it may have changed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/mpeg_work_file.h"
#include "framework/error_report.h"
#include "framework/file.h"
#include "framework/signal_route.h"
#include "support/test_files.h"
#include "support/work_data.h"

using kt_test::Bytes;
using kt_test::Concat;
using kt_test::DataBytesOf;
using kt_test::ReadFile;

namespace {

// Collects error messages while it exists. The constructor installs it and the destructor puts the
// earlier reporter back, so it must be destroyed before any reporter set ahead of it.
class Reports : public ErrorReporter {
 public:
  Reports() { m_previous = SetErrorReporter(this); }
  ~Reports() override { SetErrorReporter(m_previous); }
  void ReportError(const std::string& message) override { messages.push_back(message); }
  std::vector<std::string> messages;

 private:
  ErrorReporter* m_previous = nullptr;
};

// The source is a 50-byte ID3v2 tag, 60 frames of 418 bytes and an ID3v1 tag, so the audio data is
// the range from 50 to 25130 that the tests slice out. Each test gets its own source and work
// file.
class SourceRangeTest : public testing::Test {
 protected:
  void SetUp() override {
    m_bytes = Concat({kt_test::Id3v2Tag(40), kt_test::FrameStream(60, 418),
                      kt_test::Id3v1Tag("Title", "Artist", "Album", "2001", "Comment", 8)});
    m_source = m_sources / "song.mp3";
    kt_test::WriteFile(m_source, m_bytes);
  }
  // The switch is static and would reach into the next test if a failed ASSERT left before
  // resetting it.
  void TearDown() override { CDataSource::SetLeaseLostForTesting(false); }
  // Saves beside the source and returns the written bytes. A failed save is recorded with the work
  // file's own error, and the test goes on.
  Bytes Saved(const std::string& name = "out.mp3") {
    const std::string path = m_sources / name;
    EXPECT_EQ(m_work.Save(path), 1) << m_work.GetLastError();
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
  ASSERT_EQ(m_work.Open(m_source), 1) << m_work.GetLastError();
  ASSERT_TRUE(m_work.IsDataSourceRange()) << "no lease on a file of our own";
  // The working file exists but is empty, while the data read through the work file is the full
  // range.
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
  // The kernel grants no read lease on a file that is open for writing. The writer stays open to
  // the end of the test, so the copy has to work beside it.
  ASSERT_TRUE(writer.Open(m_source, CFile::modeWrite));
  ASSERT_EQ(m_work.Open(m_source), 1) << m_work.GetLastError();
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
  EXPECT_EQ(CDataSource::BreakLeasesForTesting(), 1);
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
  // The break comes before any edit, so the save below reads from the working copy and not from
  // the source.
  ASSERT_EQ(CDataSource::BreakLeasesForTesting(), 1);
  EXPECT_EQ(Saved(), vbr);
  CMpegWorkFile again;
  ASSERT_EQ(again.Open(m_source), 1);
  // Saving over the source must give the same bytes too, header frame included.
  ASSERT_EQ(again.Save(m_source), 1) << again.GetLastError();
  EXPECT_EQ(ReadFile(m_source), vbr);
}

TEST_F(SourceRangeTest, ALeaseLostBeforeTheCopyEndedIsSaidAndNeverSaved) {
  Reports reports;
  ASSERT_EQ(m_work.Open(m_source), 1);
  // Makes the lease count as lost during the copy, the case in which the writer may already have
  // changed bytes that were still to be read.
  CDataSource::SetLeaseLostForTesting(true);
  CDataSource::BreakLeasesForTesting();
  // Reset before the save, so that the refusal below comes from the damage the work file remembers
  // and not from the switch.
  CDataSource::SetLeaseLostForTesting(false);
  EXPECT_TRUE(m_work.DataMayBeDamaged());
  ASSERT_EQ(reports.messages.size(), 1u);
  EXPECT_NE(reports.messages[0].find(m_source), std::string::npos) << reports.messages[0];
  EXPECT_EQ(m_work.Save(m_sources / "out.mp3"), 0);
  EXPECT_NE(m_work.GetLastError().find("damaged"), std::string::npos) << m_work.GetLastError();
  EXPECT_FALSE(kt_test::FileExists(m_sources / "out.mp3"));
}

TEST_F(SourceRangeTest, ASourceThatChangedWhileSavingFailsTheSave) {
  ASSERT_EQ(m_work.Open(m_source), 1);
  CDataSource::SetLeaseLostForTesting(true);
  // The loss shows up during the save itself, which must then fail and not report success over
  // mixed data.
  EXPECT_EQ(m_work.Save(m_sources / "out.mp3"), 0);
  CDataSource::SetLeaseLostForTesting(false);
  EXPECT_TRUE(m_work.DataMayBeDamaged());
  EXPECT_EQ(m_work.Save(m_sources / "again.mp3"), 0) << "damaged data stays unsaved";
}

TEST_F(SourceRangeTest, SaveOverTheSourceItselfKeepsTheData) {
  ASSERT_EQ(m_work.Open(m_source), 1);
  ASSERT_EQ(m_work.Save(m_source), 1) << m_work.GetLastError();
  EXPECT_EQ(ReadFile(m_source), m_bytes);
  // The source cannot be both the target and the place the data is read from, so the data leaves
  // it before it is overwritten.
  EXPECT_FALSE(m_work.IsDataSourceRange()) << "the data moved to its working file first";
  EXPECT_EQ(Saved(), m_bytes);
}

TEST_F(SourceRangeTest, TheFirstNewDataLetsTheSourceGo) {
  ASSERT_EQ(m_work.Open(m_source), 1);
  std::string rangePath;
  {
    // The inner scope closes this view of the source before the new data is adopted.
    CFile data;
    ASSERT_EQ(m_work.OpenDataFile(data), 1);
    EXPECT_TRUE(data.IsRange());
    // From 418 to the end of the data: everything but the first frame.
    m_work.WriteRangeToTemp(data, '1', rangePath, 418, 60 * 418);
  }
  CFile adopted;
  ASSERT_EQ(m_work.OpenForRead(adopted, rangePath), 1);
  // Adopting the new data ends the need for the source, so the range is dropped here and the lease
  // with it.
  m_work.Reload(adopted);
  adopted.Close();
  EXPECT_FALSE(m_work.IsDataSourceRange());
  CFile writer;
  EXPECT_TRUE(writer.Open(m_source, CFile::modeWrite)) << "no lease is left";
  // The first frame is missing, while both tags, which were read at opening, are still there.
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
  // Replaces the base class's source. 9000 frames make 3762000 bytes, so later reads still find
  // data to copy, and without an ID3v1 tag the range runs to the file's end.
  void SetUp() override {
    // Several of the copy's steps long.
    m_bytes = Concat({kt_test::Id3v2Tag(40), kt_test::FrameStream(9000, 418)});
    m_source = m_sources / "long.mp3";
    kt_test::WriteFile(m_source, m_bytes);
  }
  // Posts the break, as the kernel's signal comes, at the atRead-th read of the source or the data.
  void PostBreakAt(int atRead, const std::string& source) {
    // Shared, so that copies of the hook count together.
    auto reads = std::make_shared<int>(0);
    SetFileFaultHook([this, reads, atRead, source](FileOp op, const std::string& path) {
      // Reads of the working file count as well, because a reader continues there once the data
      // has moved. The equality makes the break come once, at the chosen read.
      if (op == FileOp::Read && (path == source || path == m_work.m_dataPath) && ++*reads == atRead) {
        CDataSource::PostLeaseBreaksForTesting();
      }
      // Zero lets the read go on normally; the hook just times the break.
      return 0;
    });
  }
  void TearDown() override {
    // The hook holds this fixture's pointer, so it has to go before the fixture does.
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
    // Two pieces, frames 0 to 1000 and 2000 to 9000, so the reader must find its place again in
    // the copy after a jump as well.
    m_work.WritePiecesToTemp('3', {{data, 0, 418 * 1000}, {data, 418 * 2000, 418 * 9000}}, rangePath);
    // Checked while the view is still open: the break was served during the copy and did not wait
    // for the reader to close.
    EXPECT_FALSE(m_work.IsDataSourceRange()) << "served inside the copy";
  }
  const Bytes frames = kt_test::Slice(m_bytes, 50, m_bytes.size());
  EXPECT_EQ(ReadFile(rangePath), Concat({kt_test::Slice(frames, 0, 418 * 1000), kt_test::Slice(frames, 418 * 2000, frames.size())}));
  EXPECT_FALSE(m_work.DataMayBeDamaged());
}

TEST_P(BreakInsideACommand, ServedInsideOpenWhichReadsTheSameStream) {
  // Set before opening, so the break falls among the reads that Open itself makes, soon after the
  // lease is taken.
  PostBreakAt(GetParam().atRead, m_source);
  ASSERT_EQ(m_work.Open(m_source), 1) << m_work.GetLastError();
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
