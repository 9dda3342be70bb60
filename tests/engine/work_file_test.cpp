// The working file set: splitting a source, saving, range files and the exit sweep.
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <tuple>
#include <gtest/gtest.h>

#include "editor/range_tags.h"
#include "engine/mpeg_work_file.h"
#include "framework/file.h"
#include "support/case_names.h"
#include "support/cli_runner.h"
#include "support/test_files.h"
#include "support/work_data.h"
#include "support/outcomes.h"

using kt_test::Bytes;
using kt_test::Concat;
using kt_test::DataBytesOf;
using kt_test::ReadFile;
using kt_test::Slice;

namespace {

// An ID3v1 tag is a fixed 128-byte block at the very end of a file. The last argument is the genre
// number, which the tag test reads back as m_genre.
const Bytes kTag = kt_test::Id3v1Tag("Title", "Artist", "Album", "2001", "Comment", 8);

// Members are destroyed in reverse order of declaration, so m_work goes first, while the source
// folder and the program folder still exist. A new member that uses m_work or the folders has to
// be declared after them.
class WorkFileTest : public testing::Test {
 protected:
  // Both hooks are global and outlive the test object. Several tests install lambdas that capture
  // their locals by reference, so a hook left in place would act on the next test and refer to
  // variables that are gone.
  void TearDown() override {
    SetFileFaultHook(nullptr);
    SetRangeLetterSourceForTesting(nullptr);
  }
  std::string Source(const std::string& name, const Bytes& bytes) {
    const std::string path = m_sources / name;
    kt_test::WriteFile(path, bytes);
    return path;
  }
  // Only composes the path a working file is expected to have; nothing is created. Tests use it to
  // check names, to aim faults and to plant files of their own.
  std::string Work(const std::string& name) const { return m_program / name; }

  kt_test::TempDir m_sources;
  kt_test::ProgramDirScope m_program;
  CMpegWorkFile m_work;
};

// With no tag on either side the head and the tail come out empty and the data is the whole
// source. 128 kbit/s is 16000 bytes a second, so 41800 bytes last 2.6 seconds and the whole-number
// division leaves 2.
TEST_F(WorkFileTest, BareStreamGoesWholeIntoTheDataFile) {
  const Bytes stream = kt_test::FrameStream(100, 418);  // 41800 bytes at 128 kbit/s
  ASSERT_TRUE(kt_test::Done(kt_test::Opened(m_work, Source("song.mp3", stream))));
  EXPECT_EQ(m_work.m_displayName, "song.mp3");
  EXPECT_EQ(m_work.m_headPath, Work("~song.mp3.thd"));
  EXPECT_EQ(m_work.m_dataPath, Work("~song.mp3.tdt"));
  EXPECT_EQ(m_work.m_tailPath, Work("~song.mp3.ttl"));
  EXPECT_EQ(ReadFile(m_work.m_headPath), Bytes{});
  EXPECT_EQ(DataBytesOf(m_work), stream);
  EXPECT_EQ(ReadFile(m_work.m_tailPath), Bytes{});
  EXPECT_EQ(m_work.m_dataLength, 41800u);
  EXPECT_EQ(m_work.m_dataOffset, 0u);
  EXPECT_EQ(m_work.m_bitrate, 128u);
  EXPECT_EQ(m_work.m_sampleRate, 44100u);
  EXPECT_EQ(m_work.m_duration, 2u) << "41800 / 16000";
  EXPECT_EQ(m_work.m_title, "");
}

// The split must lose nothing, because Save puts head, data and tail back together. Here the head
// is 10 + 300 = 310 bytes, the data 20 × 418 = 8360 and the tail the 128 bytes of kTag.
TEST_F(WorkFileTest, TagsGoToHeadAndTailAndSaveRebuildsTheSource) {
  const Bytes id3v2 = kt_test::Id3v2Tag(300);
  const Bytes stream = kt_test::FrameStream(20, 418);
  const Bytes source = Concat({id3v2, stream, kTag});
  ASSERT_EQ(m_work.Open(Source("tagged.mp3", source)), 1);
  EXPECT_EQ(ReadFile(m_work.m_headPath), id3v2) << "S + 10 bytes";
  EXPECT_EQ(DataBytesOf(m_work), stream);
  EXPECT_EQ(ReadFile(m_work.m_tailPath), kTag);
  EXPECT_EQ(m_work.m_title, "Title");
  EXPECT_EQ(m_work.m_artist, "Artist");
  EXPECT_EQ(m_work.m_album, "Album");
  EXPECT_EQ(m_work.m_year, "2001");
  EXPECT_EQ(m_work.m_comment, "Comment");
  EXPECT_EQ(m_work.m_genre, 8);
  EXPECT_EQ(m_work.m_dataLength, 8360u);
  // The opened layout is counted in the source, so the data starts at 310, just behind the ID3v2
  // tag.
  EXPECT_EQ(m_work.GetOpenedLayout().dataOffset, 310u);
  EXPECT_EQ(m_work.GetOpenedLayout().dataLength, 8360u);
  ASSERT_EQ(m_work.Save(m_sources / "out.mp3"), 1);
  EXPECT_EQ(ReadFile(m_sources / "out.mp3"), source);
}

// Seven zero bytes ahead of the first frame are neither dropped nor moved to the head: 7 + 10 ×
// 418 = 4187. The header is still taken from the first real frame; bitrate index 9 means 128
// kbit/s in MPEG-1 Layer III.
TEST_F(WorkFileTest, DataLengthCountsBytesBeforeTheFirstSync) {
  const Bytes source = Concat({Bytes(7, 0x00), kt_test::FrameStream(10, 418)});
  ASSERT_EQ(m_work.Open(Source("lead.mp3", source)), 1);
  EXPECT_EQ(m_work.m_dataLength, 4187u);
  EXPECT_EQ(m_work.m_dataOffset, 0u);
  EXPECT_EQ(m_work.m_header.bitrate_index, 9);
}

// A path without any slash has no folder part to cut off, so the whole string has to serve as the
// name shown.
TEST_F(WorkFileTest, RelativePathWithoutSlashIsTheDisplayName) {
  const std::string old = std::filesystem::current_path();
  std::filesystem::current_path(m_sources.path());
  kt_test::WriteFile("plain.mp3", kt_test::FrameStream(4, 418));
  const int opened = m_work.Open("plain.mp3");
  // The current directory belongs to the whole process. It is restored before the assertion, since
  // a failing ASSERT returns at once and would leave later tests inside a temporary folder.
  std::filesystem::current_path(old);
  ASSERT_EQ(opened, 1);
  EXPECT_EQ(m_work.m_displayName, "plain.mp3");
}

// 1100 zero bytes put the first sync past one 1024-byte search window, so the search has to carry
// on into the next. The data is 1100 + 4 × 418 = 2772 bytes, which is less than one second at
// 16000 bytes a second, so the duration is 0.
TEST_F(WorkFileTest, AFirstFrameBeyondTheFirstWindowIsFound) {
  const Bytes source = Concat({Bytes(1100, 0x00), kt_test::FrameStream(4, 418)});
  ASSERT_EQ(m_work.Open(Source("late.mp3", source)), 1);
  EXPECT_EQ(m_work.FirstFrameOffset(), 1100u);
  EXPECT_EQ(m_work.m_bitrate, 128u);
  EXPECT_EQ(m_work.m_sampleRate, 44100u);
  EXPECT_EQ(m_work.m_duration, 2772u / 16000u);
  EXPECT_EQ(m_work.m_dataLength, 2772u) << "the bytes before the first frame count too";
  EXPECT_EQ(m_work.GetOpenNotice(), "");
  EXPECT_EQ(m_work.m_dataPath, Work("~late.mp3.tdt"));
}

struct BadSource {
  const char* name;
  Bytes bytes;
  uint32_t dataLength;  // the data file's when it holds a sync, else 0: the bytes stay in the head
};
// GoogleTest finds this overload by the argument's type and prints the case's short name in place
// of a dump of all its bytes.
void PrintTo(const BadSource& c, std::ostream* os) { *os << c.name; }

class SmallSourceTest : public WorkFileTest, public testing::WithParamInterface<BadSource> {};

// Too short or cut off: opened all the same, with what is there, and saved back unchanged.
TEST_P(SmallSourceTest, OpensWithWhatIsThere) {
  const BadSource& c = GetParam();
  const std::string path = Source("small.mp3", c.bytes);
  ASSERT_EQ(m_work.Open(path), 1) << c.name;
  EXPECT_EQ(m_work.m_dataLength, c.dataLength) << c.name;
  // The save goes to a second path, so that the untouched source can still be compared with the
  // original bytes afterwards.
  ASSERT_EQ(m_work.Save(m_sources / "out.mp3"), 1) << c.name;
  EXPECT_EQ(ReadFile(m_sources / "out.mp3"), c.bytes) << c.name;
  EXPECT_EQ(ReadFile(path), c.bytes) << c.name << ": the source is only read";
}

// The cut stream is two whole frames, 836 bytes, and 164 bytes of a third, and all 1000 count as
// data. The cut ID3v2 tag announces 410 bytes but has 200, with no sync to start any data. In the
// RIFF case the chunks before the audio take 12 + 8 + 16 + 8 = 44 bytes, which stay out of the
// data length but must come back in the saved file.
INSTANTIATE_TEST_SUITE_P(
    Short, SmallSourceTest,
    testing::Values(BadSource{"empty", {}, 0}, BadSource{"1 byte", {0xFF}, 0},
                    BadSource{"2 bytes of a sync", {0xFF, 0xFB}, 0}, BadSource{"3 bytes", {0xFF, 0xFB, 0x90}, 0},
                    BadSource{"ID3 alone", {'I', 'D', '3'}, 0},
                    BadSource{"a frame cut in its middle", Slice(kt_test::FrameStream(3, 418), 0, 1000), 1000},
                    BadSource{"an ID3v2 tag cut short", Slice(kt_test::Id3v2Tag(400), 0, 200),
                              0 /* no sync */},
                    BadSource{"an ID3v2 tag cut short before an ID3v1 tag",
                              Concat({Slice(kt_test::Id3v2Tag(400), 0, 200), kTag}),
                              0 /* no sync */},
                    BadSource{"a streamed RIFF whose data size is 0xFFFFFFFF",
                              Concat({{'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'},
                                      {'f', 'm', 't', ' ', 16, 0, 0, 0},
                                      {0x55, 0x00},  // MP3
                                      Bytes(14, 0x01),
                                      {'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF},
                                      kt_test::FrameStream(4, 418)}),
                              1672 /* 4 × 418: the data runs to the source's end */}),
    kt_test::CaseName());

// A failed open after a good one clears the display name, yet the paths still name the first
// source's working files, and the program folder lists the same entries as before.
TEST_F(WorkFileTest, MissingSourceCreatesNothingAndKeepsThePaths) {
  ASSERT_EQ(m_work.Open(Source("first.mp3", kt_test::FrameStream(4, 418))), 1);
  const std::string headBefore = m_work.m_headPath;
  const std::string dataBefore = m_work.m_dataPath;
  const std::vector<std::string> entriesBefore = m_program.Entries();
  const Outcome refused = kt_test::Opened(m_work, m_sources / "missing.mp3");
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.Why().Reason(), "No such file or directory");
  EXPECT_EQ(m_work.m_displayName, "");
  EXPECT_EQ(m_work.m_headPath, headBefore);
  EXPECT_EQ(m_work.m_dataPath, dataBefore);
  EXPECT_EQ(m_program.Entries(), entriesBefore);
}

TEST_F(WorkFileTest, RefusedSourcesCreateNothing) {
  std::filesystem::create_directory(m_sources / "folder.mp3");
  // 1 << 32 is the first size that a 32-bit length cannot hold, the largest being 4294967295. The
  // file is sparse, so it takes up next to no disk space.
  ASSERT_TRUE(kt_test::MakeSparseFile(m_sources / "huge.mp3", uint64_t{1} << 32));
  struct Refusal {
    std::string path, reason;
  };
  // One work object goes through all the refusals in turn, so each must leave it ready for the
  // next Open. The folder is checked once at the end, which covers every case.
  for (const Refusal& r : {Refusal{m_sources / "folder.mp3", "Is a directory"},
                           Refusal{m_sources / "huge.mp3", "4 GiB or more"},
                           Refusal{m_sources / "nowhere/x.mp3", "No such file or directory"}}) {
    const Outcome refused = kt_test::Opened(m_work, r.path);
    EXPECT_FALSE(refused) << r.path;
    EXPECT_EQ(refused.Why().Reason(), r.reason) << r.path;
    EXPECT_EQ(m_work.m_displayName, "") << r.path;
  }
  EXPECT_EQ(m_program.Entries(), std::vector<std::string>{});
}

TEST_F(WorkFileTest, UnreadableSourceIsRefused) {
  const std::string path = Source("locked.mp3", kt_test::FrameStream(4, 418));
  // A fault hook returns the errno to fail with, or 0 to let the operation go ahead. Matching both
  // the operation and the path fails the source alone; the working files could still be created,
  // so the empty folder below means that none was left behind.
  SetFileFaultHook([&](FileOp op, const std::string& p) { return op == FileOp::Open && p == path ? EACCES : 0; });
  const Outcome refused = kt_test::Opened(m_work, path);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.Why().Reason(), "Permission denied");
  EXPECT_EQ(m_program.Entries(), std::vector<std::string>{});
}

TEST_F(WorkFileTest, UnreadableByModeIsRefusedWhenNotRoot) {
  // Root passes the permission check whatever the mode bits say, so the open would succeed. The
  // injected EACCES of the test above covers the same refusal for every user.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files of any mode";
  const std::string path = Source("mode000.mp3", kt_test::FrameStream(4, 418));
  std::filesystem::permissions(path, std::filesystem::perms::none);
  const Outcome refused = kt_test::Opened(m_work, path);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.Why().Reason(), "Permission denied");
}

// The fault hits only the tail, one file of the three. The other two could be made, so this checks
// that a partial set is taken away again.
TEST_F(WorkFileTest, WorkingFileThatCannotBeCreatedFailsTheOpen) {
  const std::string path = Source("x.mp3", kt_test::FrameStream(4, 418));
  SetFileFaultHook([&](FileOp op, const std::string& p) {
    return op == FileOp::Open && p == Work("~x.mp3.ttl") ? ENOSPC : 0;
  });
  const Outcome refused = kt_test::Opened(m_work, path);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.Why().Reason(), "cannot make a working file in " + m_program.path() + "/: No space left on device")
      << "the reason names the working folder, not the user's file";
  EXPECT_FALSE(kt_test::FileExists(Work("~x.mp3.thd"))) << "a set that cannot be made whole is removed";
  EXPECT_FALSE(kt_test::FileExists(Work("~x.mp3.tdt")));
}

TEST_F(WorkFileTest, ReadErrorOfTheSourceFailsTheOpen) {
  const std::string path = Source("bad.mp3", kt_test::FrameStream(4, 418));
  // The source opens normally and fails only when its bytes are read, a later stage than in the
  // tests that fault FileOp::Open. The display name must be empty here as well.
  SetFileFaultHook([&](FileOp op, const std::string& p) { return op == FileOp::Read && p == path ? EIO : 0; });
  const Outcome refused = kt_test::Opened(m_work, path);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.Why().Reason(), "Input/output error");
  EXPECT_EQ(m_work.m_displayName, "") << "nothing loaded";
}

// The head and tail are read through the descriptors they were written with, never by name
// again: a name removed or taken by another file changes nothing the save writes.
TEST_F(WorkFileTest, SaveReadsTheHeadAndTailItWroteWhateverTheirNamesNowHold) {
  const Bytes source = Concat({kt_test::Id3v2Tag(20), kt_test::FrameStream(5, 418), kTag});
  ASSERT_EQ(m_work.Open(Source("a.mp3", source)), 1);
  ASSERT_EQ(std::remove(m_work.m_tailPath.c_str()), 0);
  // Removing a name leaves the file itself alive for whoever holds it open. The removal has to
  // come before the write below: writing to the old name directly would overwrite the very bytes
  // that the descriptor reads.
  ASSERT_EQ(std::remove(m_work.m_headPath.c_str()), 0);
  kt_test::WriteFile(m_work.m_headPath, Bytes(64, 0xEE));
  ASSERT_TRUE(kt_test::Done(kt_test::Saved(m_work, m_sources / "out.mp3")));
  EXPECT_EQ(ReadFile(m_sources / "out.mp3"), source) << "the tags kept";
}

TEST_F(WorkFileTest, SaveWhoseDataDoesNotOpenFailsMakingNoTarget) {
  // Taken before Open, so that it is already in force when the working files are made. The fault
  // below is aimed at m_dataPath, so the save has to open the data by that name.
  kt_test::NoLeaseScope copiedData;
  const Bytes id3v2 = kt_test::Id3v2Tag(20);
  ASSERT_EQ(m_work.Open(Source("a.mp3", Concat({id3v2, kt_test::FrameStream(5, 418)}))), 1);
  // Installed only after Open, which itself opens files under this name. The head could still be
  // read, so the failure comes from the data alone.
  SetFileFaultHook([&](FileOp op, const std::string& path) { return op == FileOp::Open && path == m_work.m_dataPath ? EIO : 0; });
  const Outcome refused = kt_test::Saved(m_work, m_sources / "out.mp3");
  EXPECT_FALSE(refused);
  SetFileFaultHook(nullptr);
  EXPECT_EQ(refused.Why().Reason(), "working file " + m_work.m_dataPath + ": Input/output error");
  EXPECT_FALSE(kt_test::FileExists(m_sources / "out.mp3")) << "only a whole file replaces the target";
  // A temporary file left beside the target would show up here, even though out.mp3 itself is
  // absent.
  EXPECT_EQ(kt_test::EntriesBesideProgram(m_sources.path()), std::vector<std::string>{"a.mp3"}) << "no new file stayed";
}

// The reason names the target's folder and not out.mp3, because the save first makes a new file in
// that folder, which only then takes the target's place.
TEST_F(WorkFileTest, SaveToAnUncreatableTargetFails) {
  ASSERT_EQ(m_work.Open(Source("a.mp3", kt_test::FrameStream(5, 418))), 1);
  const Outcome refused = kt_test::Saved(m_work, m_sources / "no/such/folder/out.mp3");
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.Why().Reason(), "cannot make a new file in " + (m_sources / "no/such/folder/") +
                                       ": No such file or directory");
}

// CopyRange and CopyWholeFile over a 3000-byte source.
class CopyTest : public WorkFileTest {
 protected:
  // A failing ASSERT in SetUp makes GoogleTest skip the test body, so no copy runs on files that
  // did not open.
  void SetUp() override {
    m_bytes = kt_test::FrameStream(3, 1000);
    ASSERT_TRUE(m_source.Open(Source("src", m_bytes), CFile::modeRead));
    ASSERT_TRUE(m_destination.Open(m_sources / "dst", CFile::modeCreate | CFile::modeWrite));
  }
  // Closes the destination before reading it back, so everything written has reached the file.
  // That ends the copying: call it once, after the last copy.
  Bytes Written() {
    m_destination.Close();
    return ReadFile(m_sources / "dst");
  }
  Bytes m_bytes;
  CFile m_source, m_destination;
};

// The end is exclusive and may lie beyond the file. From 2500 only 500 of the 6500 bytes asked for
// exist, and the copy stops there.
TEST_F(CopyTest, RangePastTheEndWritesTheBytesThatExist) {
  m_work.CopyRange(m_destination, m_source, 2500, 9000);
  EXPECT_EQ(Written(), Slice(m_bytes, 2500, 3000));
}

// 0x90000000 is 2415919104, above the signed 32-bit maximum of 2147483647. With signed arithmetic
// the length would fall below zero and nothing would be copied; unsigned, the 2900 bytes that
// exist are written.
TEST_F(CopyTest, RangesOf2GiBAndMoreAreNotEmpty) {
  m_work.CopyRange(m_destination, m_source, 100, 0x90000000u);
  EXPECT_EQ(Written(), Slice(m_bytes, 100, 3000)) << "a length that is negative as a signed number";
}

// CopyRange takes its two ends as they come: 700 to 300 is empty and is not swapped.
// WriteRangeToTemp differs, as it puts reversed ends in order.
TEST_F(CopyTest, EndAtOrBeforeStartWritesNothing) {
  m_work.CopyRange(m_destination, m_source, 700, 700);
  m_work.CopyRange(m_destination, m_source, 700, 300);
  EXPECT_EQ(Written(), Bytes{});
}

TEST_F(CopyTest, WholeFileCopiesAppend) {
  m_work.CopyWholeFile(m_destination, m_source);
  // The first copy has read the source to its end. Rewinding it lets the second copy deliver all
  // 3000 bytes again, while the destination keeps its position and grows to 6000.
  m_source.SeekToBegin();
  m_work.CopyWholeFile(m_destination, m_source);
  EXPECT_EQ(Written(), Concat({m_bytes, m_bytes}));
}

TEST_F(CopyTest, LargeRangesCrossTheCopyBuffer) {
  // Several pieces of the copy buffer, and a last piece that is not a whole one.
  const Bytes big = kt_test::FrameStream(2500, 1045);
  CFile source;
  // The source has 2500 × 1045 = 2612500 bytes. The range of 2612397 bytes is an odd number, so no
  // buffer of an even size divides it, and it stops 100 bytes short of the end, so running on to
  // the end of the file would show.
  ASSERT_TRUE(source.Open(Source("big", big), CFile::modeRead));
  m_work.CopyRange(m_destination, source, 3, 2612400);
  EXPECT_EQ(Written(), Slice(big, 3, 2612400));
}

// WriteRangeToTemp on a data file of syncs every 418 bytes, opened as the editor does.
class RangeFileTest : public WorkFileTest {
 protected:
  // Ranges of a data file of its own: the one that must never be truncated while it is copied.
  kt_test::NoLeaseScope m_noLease;
  // m_noLease is a member and thus constructed before SetUp runs, so it already applies to this
  // Open. m_data stays open through the test; as a member of the derived class it is closed before
  // the base's m_work is destroyed.
  void SetUp() override {
    m_stream = kt_test::FrameStream(10, 418);  // syncs at 0, 418, 836, …, 3762; 4180 bytes
    ASSERT_EQ(m_work.Open(Source("song.mp3", m_stream)), 1);
    ASSERT_EQ(m_work.OpenDataFile(m_data), 1);
  }
  // Writes the range under the tag '1' and returns what the file holds. The ends are passed
  // unsnapped, so callers give positions as a user might choose them and compare with the snapped
  // result.
  Bytes Range(uint32_t start, uint32_t end) {
    std::string rangePath;
    EXPECT_TRUE(kt_test::Done(m_work.WriteRangeToTemp(m_data, '1', rangePath, start, end)));
    EXPECT_FALSE(rangePath.empty());
    return ReadFile(rangePath);
  }
  Bytes m_stream;
  CFile m_data;
};

// Each end moves forward to the next sync, never back: 10 goes to 418, and 1000 lies between 836
// and 1254 and goes to 1254. An end that is already on a sync stays.
TEST_F(RangeFileTest, EndsMoveToSyncs) {
  EXPECT_EQ(Range(10, 1000), Slice(m_stream, 418, 1254)) << "10 → 418, 1000 → 1254";
  EXPECT_EQ(Range(0, 418), Slice(m_stream, 0, 418)) << "ends already on syncs";
}

// Syncs are at 5, 423 and so on. Start 0 stays at 0 where snapping would make it 5, so the bytes
// before the first frame are kept with a range from the beginning; the end of 100 moves to 423.
TEST_F(RangeFileTest, StartZeroIsNeverMoved) {
  // A data file whose byte 0 is no sync.
  CFile leading;
  kt_test::WriteFile(m_sources / "lead", Concat({Bytes(5, 0x00), m_stream}));
  ASSERT_TRUE(leading.Open(m_sources / "lead", CFile::modeRead));
  std::string rangePath;
  EXPECT_TRUE(kt_test::Done(m_work.WriteRangeToTemp(leading, 'c', rangePath, 0, 100)));
  EXPECT_EQ(ReadFile(rangePath), Slice(Concat({Bytes(5, 0x00), m_stream}), 0, 423));
}

// 800 moves to the sync at 836, while 99999 is cut to the data's 4180 bytes.
TEST_F(RangeFileTest, EndBeyondTheLengthIsTheLength) { EXPECT_EQ(Range(800, 99999), Slice(m_stream, 836, 4180)); }

TEST_F(RangeFileTest, EndWithoutSyncInItsWindowIsTheLength) {
  // Syncs only at 0 and 3000: an end of 1000 finds none in 1000 … 2023.
  Bytes sparse(5000, 0x00);
  // Two bytes, 0xFF 0xFB, are enough to count as a sync here; no whole frame has to follow.
  sparse[0] = 0xFF, sparse[1] = 0xFB, sparse[3000] = 0xFF, sparse[3001] = 0xFB;
  CFile file;
  kt_test::WriteFile(m_sources / "sparse", sparse);
  ASSERT_TRUE(file.Open(m_sources / "sparse", CFile::modeRead));
  std::string rangePath;
  EXPECT_TRUE(kt_test::Done(m_work.WriteRangeToTemp(file, 'l', rangePath, 0, 1000)));
  EXPECT_EQ(ReadFile(rangePath), sparse);
  // The window from 1000 stops at 2023, short of the sync at 3000, so the start stays where it is.
  // The end of 3500 finds no sync either and becomes the length, 5000.
  EXPECT_TRUE(kt_test::Done(m_work.WriteRangeToTemp(file, 'r', rangePath, 1000, 3500)));
  EXPECT_EQ(ReadFile(rangePath), Slice(sparse, 1000, 5000)) << "a start without sync stays";
}

// The last sync is at 3762, and the search from 3900 reaches the end of the data without another.
// The start then moves to the end, unlike start 1000 in the sparse file, whose window closes well
// before that file's end.
TEST_F(RangeFileTest, StartInsideTheLastFrameTakesNoneOfIt) {
  EXPECT_EQ(Range(3900, 4180), Bytes{}) << "3900 finds no sync before the end: the last frame stays whole";
}

// The ends are snapped first and swapped second, giving 836 to 2090, three frames. Each end moves
// forward by the same rule, whichever of the two comes first.
TEST_F(RangeFileTest, StartAfterEndIsOrderedAfterSnapping) {
  EXPECT_EQ(Range(2000, 500), Slice(m_stream, 836, 2090)) << "2000 → 2090, 500 → 836";
}

// 420 and 830 both move to 836, so nothing lies between them. That is still a success: the file is
// made, empty, and its path is handed back.
TEST_F(RangeFileTest, EndsOnTheSameSyncGiveAnEmptyFile) {
  std::string rangePath;
  EXPECT_TRUE(kt_test::Done(m_work.WriteRangeToTemp(m_data, '2', rangePath, 420, 830)));
  ASSERT_TRUE(kt_test::FileExists(rangePath));
  EXPECT_EQ(ReadFile(rangePath), Bytes{});
}

// kNoPosition as the start is not cut to the length like other large values; it counts as the
// beginning, so the result is the first frame.
TEST_F(RangeFileTest, NoPositionStartBecomesZero) {
  EXPECT_EQ(Range(kNoPosition, 418), Slice(m_stream, 0, 418));
}

TEST_F(RangeFileTest, NameIsTagLetterAndDisplayName) {
  // The letter varies with the rand seed. Three hundred seeds for 25 possible letters make it very
  // likely that a letter outside A to Y would turn up if one could be drawn.
  for (unsigned seed = 0; seed < 300; ++seed) {
    std::srand(seed);
    std::string rangePath;
    EXPECT_TRUE(kt_test::Done(m_work.WriteRangeFile(m_data, 's', 0, 10, rangePath)));
    const std::string prefix = Work("~$s");
    // Fatal, because the lines below index and cut the string at fixed places, and substr throws
    // when its start lies past the end.
    ASSERT_EQ(rangePath.size(), prefix.size() + 1 + 8) << rangePath;
    EXPECT_EQ(rangePath.substr(0, prefix.size()), prefix);
    const char letter = rangePath[prefix.size()];
    EXPECT_TRUE(letter >= 'A' && letter <= 'Y') << "seed " << seed << ": " << letter;
    EXPECT_EQ(rangePath.substr(prefix.size() + 1), "song.mp3");
  }
}

// The data reads its files through descriptors of its own: a range file's name that the data
// reads may be taken again, and the data keeps its bytes.
TEST_F(RangeFileTest, ANameTheDataReadsMayBeTakenAgain) {
  SetRangeLetterSourceForTesting([] { return 10; });  // K, always
  std::string adopted;
  // The range from 418 on, 3762 bytes, is loaded as the new data below, so every position then
  // shifts by one frame.
  EXPECT_TRUE(kt_test::Done(m_work.WriteRangeToTemp(m_data, '1', adopted, 418, 99999)));
  ASSERT_EQ(adopted, Work("~$1Ksong.mp3"));
  m_data.Close();
  CFile file;
  ASSERT_EQ(m_work.OpenForRead(file, adopted), 1);
  m_work.Reload(file);
  file.Close();
  // Reopened after Reload so that m_data reads the new data. Its position 418 is 836 in the
  // original stream, which is why the second range begins there.
  ASSERT_EQ(m_work.OpenDataFile(m_data), 1);
  std::string rangePath;
  EXPECT_TRUE(kt_test::Done(m_work.WriteRangeToTemp(m_data, '1', rangePath, 418, 99999)));
  EXPECT_EQ(rangePath, adopted);
  EXPECT_EQ(ReadFile(rangePath), Slice(m_stream, 836, 4180));
  EXPECT_EQ(kt_test::DataBytesOf(m_work), Slice(m_stream, 418, 4180)) << "the data is intact";
}

// Pieces are joined exactly as given, with no snapping and no swapping. 900 to 10 adds nothing,
// though WriteRangeToTemp would turn the same ends into 418 to 1254. The result is 836 + 5 + 418 +
// 1 = 1260 bytes, the last one being byte 3 of the other file.
TEST_F(RangeFileTest, PiecesFollowEachOtherAsGiven) {
  // Two pieces of the data around a whole other file, an empty piece and a reversed one, and
  // a piece reaching past its file's end: only the bytes that exist.
  kt_test::WriteFile(m_sources / "other", {1, 2, 3, 4, 5});
  CFile other;
  ASSERT_TRUE(other.Open(m_sources / "other", CFile::modeRead));
  std::string path;
  PieceList pieces;
  for (auto [file, start, end] : {std::tuple<CFile*, uint64_t, uint64_t>{&m_data, 0, 836}, {&other, 0, 5}, {&m_data, 100, 100},
                                  {&m_data, 900, 10}, {&m_data, 3762, 99999}, {&other, 3, 4}}) {
    pieces.Join(PieceList(file->PiecesOf(start, end)));
  }
  EXPECT_TRUE(kt_test::Done(m_work.WritePiecesToTemp('l', pieces, path)));
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.substr(0, Work("~$l").size()), Work("~$l"));
  EXPECT_EQ(ReadFile(path), Concat({Slice(m_stream, 0, 836), Bytes{1, 2, 3, 4, 5}, Slice(m_stream, 3762, 4180),
                                    Bytes{4}}));
  EXPECT_EQ(ReadFile(m_work.m_dataPath), m_stream) << "the data file is only read";
}

// Creating a file empties it, so writing over ~$3A would destroy the three bytes before they were
// copied. The open CFile makes that name unavailable, and the next letter is taken although the
// letter source keeps answering A.
TEST_F(RangeFileTest, PiecesNeverGoIntoAFileTheyComeFrom) {
  // The first letter drawn names the other piece's file.
  const std::string otherPath = Work("~$3Asong.mp3");
  kt_test::WriteFile(otherPath, {7, 8, 9});
  CFile other;
  ASSERT_TRUE(other.Open(otherPath, CFile::modeRead));
  SetRangeLetterSourceForTesting([] { return 0; });  // A
  std::string path;
  PieceList pieces(m_data.PiecesOf(0, 418));
  pieces.Join(PieceList(other.PiecesOf(0, 3)));
  EXPECT_TRUE(kt_test::Done(m_work.WritePiecesToTemp('3', pieces, path)));
  EXPECT_EQ(path, Work("~$3Bsong.mp3")) << "the next letter";
  EXPECT_EQ(ReadFile(path), Concat({Slice(m_stream, 0, 418), Bytes{7, 8, 9}}));
  EXPECT_EQ(ReadFile(otherPath), (Bytes{7, 8, 9}));
}

// A name that is refused with an error such as EACCES ends the attempt, whereas a name held by an
// open piece only leads to the next letter. The caller's path is set on success alone, and the
// stale file is not emptied either.
TEST_F(RangeFileTest, UncreatableRangeFileFailsNamingItAndKeepsThePathGiven) {
  // A stale file of the generated name must not look like the new range.
  kt_test::WriteFile(Work("~$pAsong.mp3"), {1, 2, 3});
  SetRangeLetterSourceForTesting([] { return 0; });
  SetFileFaultHook([&](FileOp op, const std::string& p) {
    return op == FileOp::Open && p == Work("~$pAsong.mp3") ? EACCES : 0;
  });
  std::string rangePath = "before";
  const Outcome written = m_work.WriteRangeToTemp(m_data, 'p', rangePath, 0, 418);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.Why().Path(), Work("~$pAsong.mp3"));
  EXPECT_EQ(written.Why().Reason(), std::strerror(EACCES));
  EXPECT_EQ(rangePath, "before");
  EXPECT_EQ(ReadFile(Work("~$pAsong.mp3")), (Bytes{1, 2, 3})) << "the stale file is no range";
}

TEST_F(RangeFileTest, CreateOfAnOpenFileFailsAndTruncatesNothing) {
  // The data file held open by a file object: no second one may create (truncate) it.
  CFile holder;
  // This open succeeds although m_data has been open since SetUp. Once holder has the file,
  // further opens by name are refused, for reading as well as for creating.
  ASSERT_EQ(m_work.OpenForRead(holder, m_work.m_dataPath), 1);
  CFile again;
  EXPECT_FALSE(again.Open(m_work.m_dataPath, CFile::modeCreate | CFile::modeWrite));
  EXPECT_EQ(ReadFile(m_work.m_dataPath), m_stream);
  CFile reader;
  EXPECT_EQ(m_work.OpenForRead(reader, m_work.m_dataPath), 0) << "any mode";
}

struct NameCase {
  const char* name;
  // Whether the name should be recognised when every range tag is allowed.
  bool working;
};
// '~' and '$' spelt out: test names keep only letters and digits.
void PrintTo(const NameCase& c, std::ostream* os) {
  // Without the words, "~song.mp3.thd" and "song.mp3.thd" would both shrink to the same letters
  // and digits, and GoogleTest does not accept two cases of one name in a suite.
  for (const char* p = c.name; *p; ++p) *os << (*p == '~' ? " tilde " : *p == '$' ? " dollar " : std::string(1, *p));
}

// Needs no folders and no work file, since the decision rests on the name and the tags alone.
class WorkingFileNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(WorkingFileNameTest, OnlyTheProgramsOwnNames) {
  EXPECT_EQ(CMpegWorkFile::IsWorkingFileName(GetParam().name, range_tag::kAll), GetParam().working) << GetParam().name;
}

// Two shapes count: a tilde, at least one character and one of the three endings at the very end;
// or "~$", a known tag and a capital from A to Y. So "~.thd" fails for having nothing in between,
// "~$1" for its missing letter and "~$1kx.mp3" for its small one.
INSTANTIATE_TEST_SUITE_P(
    Names, WorkingFileNameTest,
    testing::Values(NameCase{"~song.mp3.thd", true}, NameCase{"~song.mp3.tdt", true}, NameCase{"~song.mp3.ttl", true},
                    NameCase{"~song.thd", true}, NameCase{"~$1Ksong.mp3", true}, NameCase{"~$pYsong", true},
                    NameCase{"~$sAx.mp3", true}, NameCase{"~$4Bx", false}, NameCase{"~$rCx", false} /* tags no version had */,
                    NameCase{"~$ZKx.mp3", false} /* no such tag */, NameCase{"~$1Zx.mp3", false} /* never Z */,
                    NameCase{"~$1kx.mp3", false}, NameCase{"~$Report.docx", false}, NameCase{"~notes.txt", false},
                    NameCase{"~song.mp3.thd.bak", false}, NameCase{"song.mp3.thd", false},
                    NameCase{"~.thd", false}, NameCase{"~", false}, NameCase{"~$1", false}),
    kt_test::CaseName());

// The exit sweep.
class SweepTest : public WorkFileTest {
 protected:
  // Five files that a sweep should take, four whose names only come close or are ordinary, and two
  // directories that bear perfect working names, so a check of the name alone would not spare
  // them.
  void MakeLeftovers() {
    for (const char* name : {"~old.mp3.thd", "~old.mp3.tdt", "~old.mp3.ttl", "~$1Kold.mp3", "~$pAold"}) {
      kt_test::WriteFile(Work(name), {1});
    }
    for (const char* name : {"~notes.txt", "~$Report.docx", "~$ZKold.mp3", "keep.mp3"}) kt_test::WriteFile(Work(name), {2});
    std::filesystem::create_directory(Work("~dir.mp3.thd"));
    std::filesystem::create_directory(Work("~$1Kdir"));
  }
  // Listed in byte order, because the tests compare it directly with the folder's entries: 'k'
  // sorts before '~', and '$' before the letters.
  static std::vector<std::string> Foreign() {
    return {"keep.mp3", "~$1Kdir", "~$Report.docx", "~$ZKold.mp3", "~dir.mp3.thd",
            "~notes.txt"};
  }
};

// The run's own set and range file go together with the planted leftovers, although m_work is
// still alive: a sweep spares files held by another run, not those of its own process.
TEST_F(SweepTest, DeletesOnlyTheProgramsFilesAndNoDirectories) {
  ASSERT_EQ(m_work.Open(Source("song", kt_test::FrameStream(10, 418))), 1);
  CFile data;
  ASSERT_EQ(m_work.OpenDataFile(data), 1);
  std::string rangePath;
  EXPECT_TRUE(kt_test::Done(m_work.WriteRangeToTemp(data, 'c', rangePath, 418, 1000)));
  data.Close();
  MakeLeftovers();
  CMpegWorkFile::SweepTempFiles(range_tag::kAll);
  EXPECT_EQ(m_program.Entries(), Foreign());
}

// A second run that is alive: a child process holding some working files, as every run holds
// its own.
class OtherRun {
 public:
  // Two pipes keep the processes in step. The child reports on the first once it has tried every
  // lock, then blocks on the second until the parent closes its end. If a pipe or the fork fails,
  // holding() stays false and the test's assertion stops it.
  explicit OtherRun(const std::vector<std::string>& paths) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(m_release) != 0) return;
    m_pid = ::fork();
    // The child leaves through _exit, which runs no destructors. A normal return would unwind the
    // test's objects a second time and clean up folders that the parent still uses.
    if (m_pid == 0) {
      ::close(ready[0]);
      ::close(m_release[1]);  // else the read below never sees the end
      char byte = 1;
      for (const std::string& path : paths) {
        // The descriptor is left open on purpose: a flock lock lasts as long as its descriptor, so
        // the file counts as held until the child exits.
        int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0 || ::flock(fd, LOCK_SH) != 0) byte = 0;
      }
      (void)!::write(ready[1], &byte, 1);
      (void)!::read(m_release[0], &byte, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(m_release[0]);
    char byte = 0;
    // Blocks until the child has written its byte. A child that died early leaves no writer, so
    // the read returns 0 and m_holding stays false; a byte of 0 means that some file could not be
    // opened or locked.
    m_holding = ::read(ready[0], &byte, 1) == 1 && byte == 1;
    ::close(ready[0]);
  }
  // Also covers a test that leaves early on a failed assertion, so the child does not stay blocked
  // on its pipe.
  ~OtherRun() { End(); }
  bool holding() const { return m_holding; }
  // Closing the pipe ends the child's read, and waitpid returns only after the child has exited,
  // so its locks are gone once this returns. Setting m_pid to -1 makes a second call, such as the
  // destructor's after an explicit End, do nothing.
  void End() {
    if (m_pid <= 0) return;
    ::close(m_release[1]);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
 private:
  pid_t m_pid = -1;
  int m_release[2] = {-1, -1};
  bool m_holding = false;
};

TEST_F(SweepTest, FilesAnotherLiveRunHoldsStay) {
  MakeLeftovers();
  // Forked before m_work opens anything. A later child would inherit copies of this run's
  // descriptors, and a flock lock holds until the last copy is closed, so this run's own files
  // would seem to be in use by another.
  OtherRun other({Work("~old.mp3.thd"), Work("~old.mp3.tdt"), Work("~$pAold")});
  ASSERT_TRUE(other.holding());
  ASSERT_EQ(m_work.Open(Source("mine.mp3", kt_test::FrameStream(10, 418))), 1);
  CFile data;
  ASSERT_EQ(m_work.OpenDataFile(data), 1);
  std::string rangePath;
  EXPECT_TRUE(kt_test::Done(m_work.WriteRangeToTemp(data, '3', rangePath, 0, 1000)));
  data.Close();
  CMpegWorkFile::SweepTempFiles(range_tag::kAll);
  std::vector<std::string> expected = Foreign();
  for (const char* name : {"~$pAold", "~old.mp3.tdt", "~old.mp3.thd"}) expected.push_back(name);
  // The held names were appended at the end, and the folder's entries are compared in sorted
  // order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(m_program.Entries(), expected) << "the other run's files stay, the dead runs' go";

  // Once the other run has ended, the next sweep takes its files too.
  other.End();
  // The files were spared only for their locks, not for their names, so the same sweep now takes
  // them.
  CMpegWorkFile::SweepTempFiles(range_tag::kAll);
  EXPECT_EQ(m_program.Entries(), Foreign());
}

// A run's start clears what killed runs left, so that their files do not wait for this run's
// end; a live run's files stay.
TEST_F(SweepTest, TheStartOfARunSweepsWhatDeadRunsLeft) {
  MakeLeftovers();
  // Only the data file of the old set is held. Its head and tail are swept all the same, which
  // shows that each file is judged by itself and not as part of a set.
  OtherRun other({Work("~old.mp3.tdt")});
  ASSERT_TRUE(other.holding());
  ASSERT_TRUE(kt_test::Done(CMpegWorkFile::BeginRun(range_tag::kAll)));
  std::vector<std::string> expected = Foreign();
  expected.push_back("~old.mp3.tdt");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(m_program.Entries(), expected);
}

// The working files of a source whose name is as long as the folder allows: each name within the
// limit, a shortened one where the marks would not fit, and every one of them this run's to sweep.
TEST_F(WorkFileTest, TheLongestSourceNameGetsWorkingNamesWithinTheLimit) {
  // With a limit of 255, for example, the source name is 251 + 4 = 255 characters long. A tilde
  // and ".thd" around it would make 260, so the plain form cannot be used.
  const size_t limit = CFile::GetNameLimit(m_program.path());
  const std::string longest = std::string(limit - 4, 'x') + ".mp3";
  // Equally long, and different from the first only in the last character before the extension.
  // Names shortened by simply cutting off the end would be the same for both sources.
  const std::string sibling = std::string(limit - 5, 'x') + "y.mp3";
  const Bytes stream = kt_test::FrameStream(10, 418);
  ASSERT_TRUE(kt_test::Done(kt_test::Opened(m_work, Source(longest, stream))));
  EXPECT_EQ(m_work.m_displayName, longest) << "the display keeps the whole name";
  // Opened while m_work still has its set, so a shared name would make the two sources overwrite
  // each other's working files.
  CMpegWorkFile other;
  ASSERT_TRUE(kt_test::Done(kt_test::Opened(other, Source(sibling, stream))));
  CFile data;
  ASSERT_EQ(m_work.OpenDataFile(data), 1);
  std::string rangePath;
  ASSERT_TRUE(kt_test::Done(m_work.WriteRangeToTemp(data, 'c', rangePath, 418, 1000)));
  data.Close();
  ASSERT_FALSE(rangePath.empty());
  std::set<std::string> names;
  for (const std::string& name : m_program.Entries()) {
    EXPECT_LE(name.size(), limit) << name;
    // A shortened name must still be recognised as a working file, or the sweep would leave it
    // behind for good.
    EXPECT_TRUE(CMpegWorkFile::IsWorkingFileName(name, range_tag::kAll)) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 7u) << "two sets of three and a range file, none shared";
  // Saved while both sets exist, so data mixed up between the two would be noticed in the output.
  // It has to come before the sweep, which empties the folder.
  ASSERT_TRUE(kt_test::Done(kt_test::Saved(m_work, m_sources / "out.mp3")));
  EXPECT_EQ(ReadFile(m_sources / "out.mp3"), stream);
  CMpegWorkFile::SweepTempFiles(range_tag::kAll);
  EXPECT_EQ(m_program.Entries(), std::vector<std::string>{});
}

}  // namespace
