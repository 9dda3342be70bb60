// Frame sync search in its one 1024-byte window, header decoding and stream information.
#include <gtest/gtest.h>

#include "engine/frame_sync.h"
#include "framework/file.h"
#include "support/case_names.h"
#include "support/test_files.h"

using kt_test::Bytes;

namespace {

// Opens bytes written to a fresh file for reading.
class FileWith {
 public:
  explicit FileWith(const Bytes& bytes) {
    kt_test::WriteFile(m_dir / "f", bytes);
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow. A failed open is reported and the test runs on.
    EXPECT_TRUE(m_file.Open(m_dir / "f", CFile::modeRead));
  }
  CFile& file() { return m_file; }
 private:
  // Members are destroyed in reverse order, so the file object goes before the directory that
  // holds its file. Keep this order.
  kt_test::TempDir m_dir;
  CFile m_file;
};

// size bytes of 0x00 with the given bytes placed at their positions.
Bytes Placed(size_t size, std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
  Bytes out(size, 0x00);
  // Positions are not checked against the size, so each must be below it. If a position is given
  // twice, the later value wins.
  for (auto [at, value] : bytes) out[at] = value;
  return out;
}

// size bytes of 0x00 with a frame start at each position: an MPEG-1 Layer III header of 417 bytes
// (128 kbit/s, 44100 Hz) whose next sync bits follow 417 bytes on, unless the data ends first.
Bytes FramesAt(size_t size, std::initializer_list<size_t> positions, Bytes base = {}) {
  // A given base replaces the zero background together with its size; `size` then has no effect,
  // so callers pass the same number for both.
  Bytes out = base.empty() ? Bytes(size, 0x00) : base;
  for (size_t at : positions) {
    const uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};
    // Both loops stop at the end of the data, which allows frames that are cut short or have no
    // successor. FramesAt(2000, {100}) writes the header to 100 to 103 and the confirming bytes to
    // 517 to 519.
    for (size_t i = 0; i < 4 && at + i < out.size(); ++i) out[at + i] = header[i];
    for (size_t i = 0; i < 3 && at + 417 + i < out.size(); ++i) out[at + 417 + i] = header[i];
  }
  return out;
}

// One search: the file's content, where the search starts, and what it must return and leave in
// the position.
struct SyncCase {
  const char* name;
  Bytes content;
  uint32_t start;
  int found;
  // Equal to start whenever found is 0, because a failed search must not move the position.
  uint32_t position;  // after the search
};
// GoogleTest calls this to print a parameter; without it a failure would show the struct as raw
// bytes.
void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class FindSyncTest : public testing::TestWithParam<SyncCase> {};

TEST_P(FindSyncTest, FindsTheFirstSyncInsideTheWindow) {
  const SyncCase& c = GetParam();
  FileWith f(c.content);
  // The variable is input and output at once: the search starts from it and writes the place of
  // the sync back.
  uint32_t position = c.start;
  EXPECT_EQ(FindSync(f.file(), position), c.found) << c.name;
  EXPECT_EQ(position, c.position) << c.name;
}

// From position 10 the window covers offsets 10 to 1033. A 0xFF at index 1022 (offset 1032) has
// its second byte inside, so it is a candidate, though the rest of its header lies beyond. At
// index 1023 the second byte is outside and the search fails. In the run of 0xFF, each candidate
// from 7 to 20 has a third byte starting with 1111, the forbidden bit rate, so 21 is the first
// valid start.
INSTANTIATE_TEST_SUITE_P(
    Windows, FindSyncTest,
    testing::Values(
        SyncCase{"sync at the position itself", FramesAt(2000, {100}), 100, 1, 100},
        SyncCase{"0xFF at window index 1022: its check reads past the window", FramesAt(3000, {10 + 1022}), 10, 1,
                 1032},
        SyncCase{"0xFF at window index 1023: its second byte is outside", FramesAt(3000, {10 + 1023}), 10, 0, 10},
        SyncCase{"0xFF as the file's last byte", Placed(50, {{49, 0xFF}}), 0, 0, 0},
        SyncCase{"a run of 0xFF before the first frame is no frame start",
                 FramesAt(600, {21}, Placed(600, {{7, 0xFF}, {8, 0xFF}, {9, 0xFF}, {10, 0xFF}, {11, 0xFF}, {12, 0xFF},
                                                  {13, 0xFF}, {14, 0xFF}, {15, 0xFF}, {16, 0xFF}, {17, 0xFF},
                                                  {18, 0xFF}, {19, 0xFF}, {20, 0xFF}})),
                 0, 1, 21},
        SyncCase{"0xFF 0xDF lacks the third sync bit", Placed(64, {{3, 0xFF}, {4, 0xDF}}), 0, 0, 0},
        SyncCase{"0xFF 0xE0 has the sync bits and no valid header", Placed(64, {{3, 0xFF}, {4, 0xE0}}), 0, 0, 0},
        SyncCase{"a position at the end of the file", Placed(64, {{3, 0xFF}, {4, 0xE0}}), 64, 0, 64},
        SyncCase{"a position past the end of the file", Placed(64, {}), 1000, 0, 1000},
        SyncCase{"an empty file", Bytes{}, 0, 0, 0}),
    kt_test::CaseName());

// The three positions stand for a sync ahead within the window, none that counts, and nothing left
// to read.
TEST(SnapToSyncTest, MovesOntoASyncOrStays) {
  FileWith f(FramesAt(4000, {500}));
  uint32_t before = 20;
  SnapToSync(f.file(), before);
  EXPECT_EQ(before, 500u) << "the sync 480 bytes on";
  uint32_t after = 600;
  // The window from 600 does hold 0xFF 0xFB 0x90, at 917, where the helper confirms the frame at
  // 500. Its own next header would be at 1334, where there are zeros, so it is no frame start.
  SnapToSync(f.file(), after);
  EXPECT_EQ(after, 600u) << "no sync in the window: the position stays";
  uint32_t atEnd = 4000;
  SnapToSync(f.file(), atEnd);
  EXPECT_EQ(atEnd, 4000u);
}

TEST(SnapToSyncTest, NoPositionIsLeftAlone) {
  // A file that the search would touch through the fault hook if it read anything.
  FileWith f(Placed(64, {{0, 0xFF}, {1, 0xFB}}));
  int reads = 0;
  // Set after FileWith has written and opened its file, so those steps are not counted. Seeks
  // count as well as reads, since even moving the file pointer would be a touch.
  SetFileFaultHook([&](FileOp op, const std::string&) {
    if (op == FileOp::Read || op == FileOp::Seek) ++reads;
    return 0;
  });
  uint32_t position = kNoPosition;
  SnapToSync(f.file(), position);
  // The hook holds a reference to the local `reads` and has to be removed before that goes out of
  // scope; otherwise later file operations would write through a dead reference.
  SetFileFaultHook(nullptr);
  EXPECT_EQ(position, kNoPosition);
  EXPECT_EQ(reads, 0) << "nothing is read for no position";
}

// A header with the fields it must decode to, and the stream information that follows from those
// fields.
struct HeaderCase {
  const char* name;
  Bytes bytes;
  // 0 does not mean that nothing was decoded: the reserved layer row returns 0 and still expects
  // its fields filled in.
  int result;
  MpegFrameHeader fields;
  // Stream information starting from bit rate 99 and sampling rate 11111 with 4000000 bytes.
  uint32_t bitrate, sampleRate, duration;
};
// Keeps failure output to the case's name instead of the struct's raw bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class HeaderTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTest, DecodesTheFieldsAndTheRates) {
  const HeaderCase& c = GetParam();
  FileWith f(c.bytes);
  MpegFrameHeader h;
  EXPECT_EQ(ParseHeader(f.file(), 0, h), c.result) << c.name;
  const MpegFrameHeader& e = c.fields;
  EXPECT_EQ(h.ID, e.ID) << c.name;
  EXPECT_EQ(h.layer, e.layer) << c.name;
  EXPECT_EQ(h.protection_bit, e.protection_bit) << c.name;
  EXPECT_EQ(h.bitrate_index, e.bitrate_index) << c.name;
  EXPECT_EQ(h.sampling_frequency, e.sampling_frequency) << c.name;
  EXPECT_EQ(h.padding_bit, e.padding_bit) << c.name;
  EXPECT_EQ(h.private_bit, e.private_bit) << c.name;
  EXPECT_EQ(h.mode, e.mode) << c.name;
  EXPECT_EQ(h.mode_extension, e.mode_extension) << c.name;
  EXPECT_EQ(h.copyright, e.copyright) << c.name;
  EXPECT_EQ(h.original_home, e.original_home) << c.name;
  EXPECT_EQ(h.emphasis, e.emphasis) << c.name;
  // These start values show which outputs are written. A bit rate or sampling rate the header
  // cannot give must keep 99 or 11111, while no row expects a duration of 7, so the duration must
  // always be set.
  uint32_t duration = 7, bitrate = 99, sampleRate = 11111;
  // The duration is the length divided by bit rate × 125 bytes a second: 128 kbit/s gives 4000000
  // / 16000 = 250. When the old rate of 99 is kept, it also serves for the duration: 4000000 /
  // 12375 = 323.
  ComputeStreamInfo(h, 4000000, duration, bitrate, sampleRate);
  EXPECT_EQ(bitrate, c.bitrate) << c.name;
  EXPECT_EQ(sampleRate, c.sampleRate) << c.name;
  EXPECT_EQ(duration, c.duration) << c.name;
}

// Fields left out are 0.
INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderTest,
    testing::Values(
        HeaderCase{"MPEG-1 Layer III 128 kbit/s 44100 Hz", {0xFF, 0xFB, 0x90, 0x64}, 1,
                   {.ID = 1, .layer = 1, .protection_bit = 1, .bitrate_index = 9, .mode = 1, .mode_extension = 2,
                    .original_home = 1},
                   128, 44100, 250},
        HeaderCase{"MPEG-2.5 Layer III: MPEG-2 bit rates, its own sampling rates", {0xFF, 0xE3, 0x48, 0xC4}, 1,
                   {.ID = 0, .layer = 1, .protection_bit = 1, .bitrate_index = 4, .sampling_frequency = 2, .mode = 3,
                    .original_home = 1},
                   32, 8000, 1000},
        HeaderCase{"reserved layer", {0xFF, 0xF9, 0x90, 0x64}, 0,
                   {.ID = 1, .protection_bit = 1, .bitrate_index = 9, .mode = 1, .mode_extension = 2,
                    .original_home = 1},
                   99, 44100, 323},
        HeaderCase{"MPEG-1 Layer II 256 kbit/s 48000 Hz", {0xFF, 0xFD, 0xC4, 0x00}, 1,
                   {.ID = 1, .layer = 2, .protection_bit = 1, .bitrate_index = 12, .sampling_frequency = 1},
                   256, 48000, 125},
        HeaderCase{"MPEG-1 Layer I 448 kbit/s 32000 Hz, padded, private", {0xFF, 0xFF, 0xEB, 0x0F}, 1,
                   {.ID = 1, .layer = 3, .protection_bit = 1, .bitrate_index = 14, .sampling_frequency = 2,
                    .padding_bit = 1, .private_bit = 1, .copyright = 1, .original_home = 1, .emphasis = 3},
                   448, 32000, 71},
        HeaderCase{"MPEG-2 Layer I 144 kbit/s 22050 Hz with CRC", {0xFF, 0xF6, 0x90, 0x80}, 1,
                   {.ID = 0, .layer = 3, .bitrate_index = 9, .mode = 2},
                   144, 22050, 222},
        HeaderCase{"MPEG-2 Layer II 160 kbit/s 24000 Hz", {0xFF, 0xF5, 0xE4, 0x00}, 1,
                   {.ID = 0, .layer = 2, .protection_bit = 1, .bitrate_index = 14, .sampling_frequency = 1},
                   160, 24000, 200},
        HeaderCase{"free format keeps the bit rate", {0xFF, 0xFB, 0x00, 0x00}, 1,
                   {.ID = 1, .layer = 1, .protection_bit = 1},
                   99, 44100, 323},
        HeaderCase{"forbidden index keeps the bit rate", {0xFF, 0xFB, 0xF4, 0x00}, 1,
                   {.ID = 1, .layer = 1, .protection_bit = 1, .bitrate_index = 15, .sampling_frequency = 1},
                   99, 48000, 323},
        HeaderCase{"reserved sampling code keeps the sampling rate", {0xFF, 0xFB, 0x9C, 0x00}, 1,
                   {.ID = 1, .layer = 1, .protection_bit = 1, .bitrate_index = 9, .sampling_frequency = 3},
                   128, 11111, 250}),
    kt_test::CaseName());

// A read of fewer than four bytes must fail before any field is assigned, unlike a reserved layer,
// which fails with the fields filled in.
TEST(ParseHeaderTest, ShortReadLeavesTheHeaderUntouched) {
  FileWith f({0xFF, 0xFB, 0x90});
  MpegFrameHeader h;
  // Marks that differ from what the three bytes would give: 0x90 would set the index to 9.
  h.bitrate_index = 5;
  h.mode = 2;
  EXPECT_EQ(ParseHeader(f.file(), 0, h), 0);
  EXPECT_EQ(h.bitrate_index, 5);
  EXPECT_EQ(h.mode, 2);
}

TEST(ParseHeaderTest, ReadsAtTheOffset) {
  // The bytes before offset 3 contain no sync, so reading from the start of the file would give
  // other fields.
  FileWith f({0x00, 0x11, 0x22, 0xFF, 0xFB, 0x90, 0x64});
  MpegFrameHeader h;
  EXPECT_EQ(ParseHeader(f.file(), 3, h), 1);
  EXPECT_EQ(h.bitrate_index, 9);
  EXPECT_EQ(h.mode_extension, 2);
}

TEST(ComputeStreamInfoTest, NoBitRateEverGivesDurationZero) {
  MpegFrameHeader freeFormat;  // ID 0, layer 0: no table entry at all
  // The bit rate starts at 0, so there is no earlier value to fall back on. The duration must then
  // become 0 instead of being divided by zero or staying at 42.
  uint32_t duration = 42, bitrate = 0, sampleRate = 0;
  ComputeStreamInfo(freeFormat, 4000000, duration, bitrate, sampleRate);
  EXPECT_EQ(duration, 0u);
  EXPECT_EQ(bitrate, 0u);
  EXPECT_EQ(sampleRate, 22050u) << "ID 0 code 0";
}

TEST(ComputeStreamInfoTest, DurationRoundsDownToWholeSeconds) {
  uint8_t bytes[4] = {0xFF, 0xFB, 0x90, 0x64};  // 128 kbit/s: 16000 bytes a second
  const MpegFrameHeader h = DecodeHeaderBytes(bytes);
  // The lengths sit just below and on a whole second. The largest 32-bit length, 4294967295 /
  // 16000 = 268435.5, would wrap if it were turned into bits in 32-bit arithmetic. Only the first
  // pair names its type, and the list takes its element type from it.
  for (auto [length, seconds] : {std::pair<uint32_t, uint32_t>{15999, 0}, {16000, 1}, {31999, 1},
                                 {0xFFFFFFFFu, 268435}}) {
    uint32_t duration = 0, bitrate = 0, sampleRate = 0;
    ComputeStreamInfo(h, length, duration, bitrate, sampleRate);
    EXPECT_EQ(duration, seconds) << "length " << length;
  }
}

}  // namespace
