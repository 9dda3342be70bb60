// Reading and rewriting the length header of a stream's first frame, on crafted frames and on
// real lame output.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "engine/length_header.h"
#include "engine/mpeg_frame_header.h"
#include "framework/file.h"
#include "framework/process.h"
#include "support/length_headers.h"
#include "support/test_files.h"

using kt_test::Bytes;
using kt_test::Concat;

namespace {

// Bit by bit, as the polynomial says: the reference for the table-driven CRC.
uint16_t BitwiseCrc16Arc(const Bytes& bytes) {
  // The register starts at 0 and nothing is inverted at the end, so a CRC can be continued from an
  // earlier result.
  unsigned crc = 0;
  for (uint8_t b : bytes) {
    // The byte enters at the low end because this CRC takes the lowest bit of each byte first.
    crc ^= b;
    // 0xA001 is the polynomial 0x8005 with its bits reversed, as shifting to the right requires.
    // It is applied only when the bit about to be shifted out is 1.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001u : crc >> 1;
  }
  return static_cast<uint16_t>(crc);
}

// A published constant ties the table-driven code to the standard; without it, an error shared
// with the reference above would go unseen. The length 9 leaves out the string's closing zero.
TEST(Crc16Arc, GivesTheCatalogueCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(Crc16Arc(reinterpret_cast<const uint8_t*>(text), 9), 0xBB3D);
}

TEST(Crc16Arc, AgreesWithTheBitwiseReferenceAtEveryLengthAndSplit) {
  Bytes bytes(70);
  // 151 is odd, so the 70 bytes all differ (7, 158, 53 and so on) and a skipped or swapped byte
  // changes the CRC.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 151 + 7);
  for (size_t length = 0; length <= bytes.size(); ++length) {
    const Bytes part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    const uint16_t expected = BitwiseCrc16Arc(part);
    EXPECT_EQ(Crc16Arc(part.data(), part.size()), expected) << length;
    const size_t split = length / 3;
    // The first part's CRC is handed on as the start value for the second. Lengths 0 to 2 give a
    // split of 0, so continuing from an empty part is covered too.
    EXPECT_EQ(Crc16Arc(part.data() + split, length - split, Crc16Arc(part.data(), split)), expected) << length;
  }
}

// Lengths around 128, 512 and 16384 and well beyond lead through any block-wise path and the
// leftover bytes after it, which 70 bytes might not reach.
TEST(Crc16Arc, AgreesWithTheBitwiseReferenceOverLongRuns) {
  Bytes bytes(70000);
  uint32_t seed = 12345;
  // A fixed seed makes the bytes the same in every run. The multiplication wraps in unsigned 32
  // bits, and bits 16 to 23 are taken because the low bits of such a generator repeat quickly.
  for (uint8_t& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  for (size_t length : {127u, 128u, 129u, 511u, 512u, 513u, 1039u, 16383u, 16385u, 32768u + 9, 70000u}) {
    const Bytes part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    const uint16_t expected = BitwiseCrc16Arc(part);
    EXPECT_EQ(Crc16Arc(part.data(), part.size()), expected) << length;
    // The parts are uneven on purpose: a single leading byte, two halves, and a 17-byte tail. The
    // shortest length is 127, so length - 17 cannot go below zero.
    for (size_t split : {size_t{1}, length / 2, length - 17}) {
      EXPECT_EQ(Crc16Arc(part.data() + split, length - split, Crc16Arc(part.data(), split)), expected)
          << length << " split at " << split;
    }
  }
}

constexpr size_t kFrameBytes = 417;  // MPEG-1 Layer III, 128 kbit/s, 44100 Hz, joint stereo
// 4 header bytes and the 32 bytes of side information of an MPEG-1 stereo frame.
constexpr size_t kXingAt = 36;
// The extension follows tag, flags, frames and bytes (4 bytes each), the seek table (100) and the
// quality (4), which makes 120. This holds only when the flags announce all four fields.
constexpr size_t kLameAt = kXingAt + 120;

// Writes the highest byte first, as the header's numbers are stored. There is no bounds check: at
// + 3 must lie inside the frame.
void Put32(Bytes& frame, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) frame[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

uint32_t Get32(const Bytes& frame, size_t at) {
  // Bytes are widened to uint32_t before the shift; as a plain int, a byte of 0x80 or more shifted
  // by 24 would reach the sign bit.
  return uint32_t{frame[at]} << 24 | uint32_t{frame[at + 1]} << 16 | uint32_t{frame[at + 2]} << 8 | frame[at + 3];
}

uint16_t Get16(const Bytes& frame, size_t at) { return static_cast<uint16_t>(frame[at] << 8 | frame[at + 1]); }

// A header frame as lame writes it: "Xing" with all four fields and the LAME extension holding
// delay 576, padding 1234, music length and CRCs from the arguments.
Bytes LameFrame(uint32_t frames, uint32_t bytes, uint16_t musicCrc, const char* tag = "Xing",
                uint32_t flags = 0x0F) {
  // The zeros stand for the side information and for the parts of the extension that are not set
  // below.
  Bytes frame(kFrameBytes, 0);
  frame[0] = 0xFF;
  frame[1] = 0xFB;
  frame[2] = 0x90;
  frame[3] = 0x64;
  std::memcpy(frame.data() + kXingAt, tag, 4);
  // Flag bits 1, 2, 4 and 8 announce frames, bytes, seek table and quality. All four are written
  // below whatever the flags say, so a frame with flags 0x03 has bytes behind its two fields that
  // a reader must not take for a table or an extension.
  Put32(frame, kXingAt + 4, flags);
  Put32(frame, kXingAt + 8, frames);
  Put32(frame, kXingAt + 12, bytes);
  // A straight line from 0 to 252, easy to tell from a table computed out of real frame offsets;
  // entry 50 is 127.
  for (size_t i = 0; i < 100; ++i) frame[kXingAt + 16 + i] = static_cast<uint8_t>(i * 255 / 100);
  Put32(frame, kXingAt + 116, 57);
  std::memcpy(frame.data() + kLameAt, "LAME3.100", 9);
  // Delay and padding are 12 bits each and share three bytes: 576 is 0x240 and 1234 is 0x4D2,
  // which gives 0x24 0x04 0xD2. The middle byte holds the low half-byte of the delay and the high
  // one of the padding.
  frame[kLameAt + 21] = 576 >> 4;
  frame[kLameAt + 22] = static_cast<uint8_t>((576 & 0x0F) << 4 | 1234 >> 8);
  frame[kLameAt + 23] = 1234 & 0xFF;
  Put32(frame, kLameAt + 28, bytes);
  frame[kLameAt + 32] = static_cast<uint8_t>(musicCrc >> 8);
  frame[kLameAt + 33] = static_cast<uint8_t>(musicCrc);
  // Has to come after every other write, because it covers the frame from its first byte up to the
  // music CRC: 156 + 34 = 190 bytes. A later change to any of them makes it wrong.
  const uint16_t tagCrc = Crc16Arc(frame.data(), kLameAt + 34);
  frame[kLameAt + 34] = static_cast<uint8_t>(tagCrc >> 8);
  frame[kLameAt + 35] = static_cast<uint8_t>(tagCrc);
  return frame;
}

// A Fraunhofer header frame: "VBRI" version 1 after 32 bytes of side information.
Bytes VbriFrame(uint32_t frames, uint32_t bytes) {
  Bytes frame(kFrameBytes, 0);
  frame[0] = 0xFF;
  frame[1] = 0xFB;
  frame[2] = 0x90;
  frame[3] = 0x64;
  std::memcpy(frame.data() + 36, "VBRI", 4);
  frame[36 + 5] = 1;
  // The byte count comes before the frame count here, the reverse of the Xing order.
  Put32(frame, 36 + 10, bytes);
  Put32(frame, 36 + 14, frames);
  // Each byte of the table part holds its own offset, so any change or shift there shows up in a
  // comparison.
  for (size_t i = 18; i < 40; ++i) frame[36 + i] = static_cast<uint8_t>(i);
  return frame;
}

// The LameFrame's own delay and padding.
constexpr uint32_t kDelay = 576, kPadding = 1234;

// Describes the stream a header should report on. The offsets are made up and fit the counts only
// if the caller passes bytes as 417 + frames × 400.
HeadedStream StreamOf(uint32_t frames, uint32_t bytes, uint16_t musicCrc, uint32_t delay, uint32_t padding) {
  HeadedStream stream;
  stream.frames = frames;
  stream.bytes = bytes;
  stream.musicCrc = musicCrc;
  stream.encoderDelay = delay;
  stream.encoderPadding = padding;
  for (size_t i = 0; i < kSeekTableEntries; ++i) {
    // Every frame is taken to be 400 bytes long behind the header frame. With 350 frames, entry 50
    // is frame 175 at 417 + 70000 = 70417. The product is formed in 64 bits.
    stream.seekTableOffsets[i] = static_cast<uint32_t>(kFrameBytes + uint64_t{SeekTableFrame(i, frames)} * 400);
  }
  return stream;
}

TEST(ReadLengthHeader, ReadsEveryFieldOfALameFrame) {
  const Bytes frame = LameFrame(700, 300000, 0xBEEF);
  const LengthHeader header = ReadLengthHeader(frame.data(), frame.size());
  EXPECT_EQ(header.kind, LengthHeader::Kind::Xing);
  EXPECT_EQ(header.tagOffset, kXingAt);
  EXPECT_TRUE(header.hasFrames && header.hasBytes && header.hasSeekTable && header.hasLame);
  EXPECT_EQ(header.frames, 700u);
  EXPECT_EQ(header.bytes, 300000u);
  // 50 × 255 / 100 = 127.5, rounded down when the frame was made.
  EXPECT_EQ(header.seekTable[50], 127);
  EXPECT_EQ(header.encoderDelay, 576u);
  EXPECT_EQ(header.encoderPadding, 1234u);
  EXPECT_EQ(header.musicLength, 300000u);
  EXPECT_EQ(header.musicCrc, 0xBEEF);
  // Computed again over the same 190 bytes the frame's maker used, so this proves that the stored
  // value is read from the right place, high byte first.
  EXPECT_EQ(header.tagCrc, Crc16Arc(frame.data(), 190));
}

// A frame that may be damaged or cut, with the kind of header and the extension a reader may still
// report.
struct ReadCase {
  const char* name;
  Bytes frame;
  LengthHeader::Kind kind;
  bool hasLame;
};

Bytes WithFlags(uint32_t flags) {
  Bytes frame = LameFrame(700, 300000, 0);
  // The tag CRC was computed before this change and no longer holds. Reading does not depend on
  // it.
  Put32(frame, kXingAt + 4, flags);
  return frame;
}

Bytes Replaced(Bytes frame, size_t at, const char* text) {
  // Overwrites exactly the text's characters and leaves the tag CRC as it was. The frame is taken
  // by value, so the caller's copy is unchanged.
  std::memcpy(frame.data() + at, text, std::strlen(text));
  return frame;
}

class ReadLengthHeaderTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadLengthHeaderTest, TakesOnlyWhatTheFrameHolds) {
  const ReadCase& c = GetParam();
  const LengthHeader header = ReadLengthHeader(c.frame.data(), c.frame.size());
  EXPECT_EQ(header.kind, c.kind);
  EXPECT_EQ(header.hasLame, c.hasLame);
}

// With flags 0x07 the extension would start at 116, where the quality field's bytes are no encoder
// string. A seek table announced but cut off (96 of the 152 bytes needed) makes the whole header
// unusable, while an extension cut at 176 of 192 bytes costs only the extension.
INSTANTIATE_TEST_SUITE_P(
    Frames, ReadLengthHeaderTest,
    testing::Values(
        ReadCase{"Info_with_LAME", LameFrame(1, 2, 3, "Info"), LengthHeader::Kind::Xing, true},
        ReadCase{"Lavf_encoder_string", Replaced(LameFrame(1, 2, 3), kLameAt, "Lavf"), LengthHeader::Kind::Xing, true},
        ReadCase{"unknown_encoder_string", Replaced(LameFrame(1, 2, 3), kLameAt, "XYZ1"), LengthHeader::Kind::Xing,
                 false},
        ReadCase{"without_quality_no_extension_at_120", WithFlags(0x07), LengthHeader::Kind::Xing, false},
        ReadCase{"tag_at_the_mono_offset_of_a_stereo_frame", Replaced(Replaced(LameFrame(1, 2, 3), kXingAt, "----"), 21, "Xing"),
                 LengthHeader::Kind::None, false},
        ReadCase{"VBRI", VbriFrame(10, 20), LengthHeader::Kind::Vbri, false},
        ReadCase{"seek_table_past_the_bytes_given", kt_test::Slice(LameFrame(1, 2, 3), 0, kXingAt + 60),
                 LengthHeader::Kind::None, false},
        ReadCase{"extension_cut_short", kt_test::Slice(LameFrame(1, 2, 3), 0, kLameAt + 20), LengthHeader::Kind::Xing, false},
        ReadCase{"three_bytes", Bytes{0xFF, 0xFB, 0x90}, LengthHeader::Kind::None, false}),
    [](const testing::TestParamInfo<ReadCase>& case_info) { return std::string(case_info.param.name); });

TEST(RewriteLengthHeader, WritesEveryFieldAndANewTagCrc) {
  Bytes frame = LameFrame(700, 300000, 0xBEEF);
  const Bytes before = frame;
  // 140417 is 417 + 350 × 400, so the byte count agrees with the made-up offsets and the seek
  // table can be checked by formula.
  const HeadedStream stream = StreamOf(350, 140417, 0x1234, 0, kPadding);
  ASSERT_TRUE(RewriteLengthHeader(frame.data(), frame.size(), stream));
  const LengthHeader header = ReadLengthHeader(frame.data(), frame.size());
  EXPECT_EQ(header.frames, 350u);
  EXPECT_EQ(header.bytes, 140417u);
  EXPECT_EQ(header.musicLength, 140417u);
  EXPECT_EQ(header.musicCrc, 0x1234);
  EXPECT_EQ(header.encoderDelay, 0u) << "a new start has no encoder delay";
  EXPECT_EQ(header.encoderPadding, 1234u) << "the source's last frame is still the last";
  EXPECT_EQ(header.tagCrc, Crc16Arc(frame.data(), 190));
  for (size_t i = 0; i < kSeekTableEntries; ++i) {
    // An entry is the offset as a fraction of the stream in 256ths: entry 50 gives 256 × 70417 /
    // 140417 = 128. The cap at 255 is there because an entry is one byte and an offset at the
    // stream's end would give 256.
    const uint64_t expected = 256ull * stream.seekTableOffsets[i] / stream.bytes;
    EXPECT_EQ(header.seekTable[i], std::min<uint64_t>(255, expected)) << i;
  }
  // Nothing else moves: frame header, flags, quality, encoder string, the rest of the extension.
  for (size_t at : {size_t{0}, size_t{3}, kXingAt + 7, kXingAt + 119, kLameAt, kLameAt + 8, kLameAt + 27}) {
    EXPECT_EQ(frame[at], before[at]) << at;
  }
  // Everything behind the extension's 36 bytes is compared to the end of the frame, so a write
  // that runs too far is caught.
  EXPECT_TRUE(std::equal(frame.begin() + kLameAt + 36, frame.end(), before.begin() + kLameAt + 36));
}

TEST(RewriteLengthHeader, LeavesATruthfulFrameByteForByteWhateverItsSeekTableAndTagCrc) {
  Bytes frame = LameFrame(700, 300000, 0xBEEF);
  frame[kXingAt + 16 + 40] ^= 0x55;
  frame[kLameAt + 35] ^= 0x01;  // a tag CRC that does not hold
  const Bytes before = frame;
  // Counts, music CRC, delay and padding already match, and only they decide whether to write. The
  // seek offsets passed here would give another table, and the tag CRC is wrong, yet the result is
  // false and no byte changes.
  EXPECT_FALSE(RewriteLengthHeader(frame.data(), frame.size(), StreamOf(700, 300000, 0xBEEF, kDelay, kPadding)));
  EXPECT_EQ(frame, before);
}

// The delay and padding that a stream's ends supply, which the rewritten header must hold
// unchanged.
struct DelayPaddingCase {
  const char* name;
  uint32_t delay, padding;
};

class DelayPaddingTest : public testing::TestWithParam<DelayPaddingCase> {};

TEST_P(DelayPaddingTest, AreWrittenAsTheStreamsEndsBringThem) {
  const DelayPaddingCase& c = GetParam();
  Bytes frame = LameFrame(700, 300000, 0xBEEF);
  // The frame count of 699 against 700 forces a rewrite in every row. Without that difference, the
  // row that keeps both ends would leave the frame alone and check nothing.
  RewriteLengthHeader(frame.data(), frame.size(), StreamOf(699, 300000, 0xBEEF, c.delay, c.padding));
  const LengthHeader header = ReadLengthHeader(frame.data(), frame.size());
  EXPECT_EQ(header.encoderDelay, c.delay);
  EXPECT_EQ(header.encoderPadding, c.padding);
  EXPECT_EQ(header.tagCrc, Crc16Arc(frame.data(), 190));
}

// 4095 is the largest 12-bit value; with both fields at it, the three shared bytes are all 0xFF,
// which shows that neither field spills into the other.
INSTANTIATE_TEST_SUITE_P(Rule, DelayPaddingTest,
                         testing::Values(DelayPaddingCase{"both_ends_kept", kDelay, kPadding},
                                         DelayPaddingCase{"new_start", 0, kPadding},
                                         DelayPaddingCase{"new_end", kDelay, 0},
                                         DelayPaddingCase{"both_new", 0, 0},
                                         DelayPaddingCase{"another_files_start_and_end", 1105, 17},
                                         DelayPaddingCase{"largest_values", 4095, 4095}),
                         [](const testing::TestParamInfo<DelayPaddingCase>& case_info) {
                           return std::string(case_info.param.name);
                         });

// Everything but the delay agrees with the frame, so the delay has to take part in the comparison
// on its own.
TEST(RewriteLengthHeader, ChangedDelayAloneRewritesTheFrame) {
  Bytes frame = LameFrame(700, 300000, 0xBEEF);
  EXPECT_TRUE(RewriteLengthHeader(frame.data(), frame.size(), StreamOf(700, 300000, 0xBEEF, 0, kPadding)));
  EXPECT_EQ(ReadLengthHeader(frame.data(), frame.size()).encoderDelay, 0u);
}

TEST(RewriteLengthHeader, WithoutAudioFramesTheSeekTableStays) {
  Bytes frame = LameFrame(700, 300000, 0xBEEF);
  const Bytes before = frame;
  // With 0 frames, each offset is 417 in a stream of 417 bytes, so computed entries would all be
  // 255. The old table is kept instead, and only the other fields change.
  ASSERT_TRUE(RewriteLengthHeader(frame.data(), frame.size(), StreamOf(0, kFrameBytes, 0, 0, 0)));
  EXPECT_TRUE(std::equal(frame.begin() + kXingAt + 16, frame.begin() + kXingAt + 116, before.begin() + kXingAt + 16));
  EXPECT_EQ(ReadLengthHeader(frame.data(), frame.size()).frames, 0u);
}

TEST(RewriteLengthHeader, WritesOnlyTheFieldsTheFrameHas) {
  // Frames and bytes only: what follows them is audio data, not a seek table or an extension.
  Bytes frame = LameFrame(700, 300000, 0xBEEF, "Xing", 0x03);
  const Bytes before = frame;
  ASSERT_TRUE(RewriteLengthHeader(frame.data(), frame.size(), StreamOf(350, 150000, 0x1234, 0, 0)));
  EXPECT_EQ(Get32(frame, kXingAt + 8), 350u);
  EXPECT_EQ(Get32(frame, kXingAt + 12), 150000u);
  // Compared from the end of the byte count to the end of the frame. The maker did put a table and
  // an extension there, but flags 0x03 do not announce them, so they must be left as they are.
  EXPECT_TRUE(std::equal(frame.begin() + kXingAt + 16, frame.end(), before.begin() + kXingAt + 16));
  EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + kXingAt + 8, before.begin()));
}

TEST(RewriteLengthHeader, VbriGetsFramesAndBytesAndKeepsItsSeekTable) {
  Bytes frame = VbriFrame(700, 300000);
  const Bytes before = frame;
  ASSERT_TRUE(RewriteLengthHeader(frame.data(), frame.size(), StreamOf(350, 150000, 0x1234, 0, 0)));
  EXPECT_EQ(Get32(frame, 36 + 10), 150000u);
  EXPECT_EQ(Get32(frame, 36 + 14), 350u);
  // The table starts 18 bytes into the tag, right behind the frame count, and its entries keep the
  // values they had.
  EXPECT_TRUE(std::equal(frame.begin() + 36 + 18, frame.end(), before.begin() + 36 + 18));
  EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 36 + 10, before.begin()));
}

// An entry's frame is i × frames / 100, rounded down: 50 × 3 / 100 = 1. With few frames, several
// entries share one. For the last row the product needs more than 32 bits.
TEST(SeekTableFrame, SpreadsTheEntriesOverTheFrames) {
  EXPECT_EQ(SeekTableFrame(0, 1000), 0u);
  EXPECT_EQ(SeekTableFrame(99, 1000), 990u);
  EXPECT_EQ(SeekTableFrame(50, 3), 1u);
  EXPECT_EQ(SeekTableFrame(99, 0xFFFFFFFF), 4252017622u) << "no 32-bit overflow";
}

// ffmpeg puts an ID3v2 tag before the first frame.
Bytes WithoutId3v2(const Bytes& file) {
  // The header reader expects the frame at byte 0, so a leading tag has to be cut off first; a
  // size of 0 means that there is none.
  const size_t tag = kt_test::Id3v2Bytes(file);
  return tag == 0 ? file : kt_test::Slice(file, tag, file.size());
}

// Encoders' own header frames, the way readers check them.
struct EncoderCase {
  const char* name;
  // A function and not a path, so the encoder runs inside the test, after the check that the
  // programs exist, and not while the cases are registered.
  std::function<std::string()> make;
  size_t tagOffset;
};

class EncoderOutputTest : public testing::TestWithParam<EncoderCase> {};

TEST_P(EncoderOutputTest, HeaderFrameReadsAsTheEncoderWroteIt) {
  // Both programs are required for every row, even though a row uses one of them. If either is
  // missing, the row is skipped and does not fail.
  if (!IsStartableProgram("lame") || !IsStartableProgram("ffmpeg")) GTEST_SKIP() << "lame or ffmpeg missing";
  const EncoderCase& c = GetParam();
  const std::string path = c.make();
  ASSERT_FALSE(path.empty());
  const Bytes file = WithoutId3v2(kt_test::ReadFile(path));
  const LengthHeader header = ReadLengthHeader(file.data(), file.size());
  ASSERT_EQ(header.kind, LengthHeader::Kind::Xing) << c.name;
  EXPECT_EQ(header.tagOffset, c.tagOffset) << c.name;
  ASSERT_TRUE(header.hasLame) << c.name;
  // The tag CRC lies 120 + 34 = 154 bytes behind the tag and covers all that precedes it. For a
  // mono MPEG-1 frame with its tag at 21, that is 175 bytes.
  EXPECT_EQ(header.tagCrc, Crc16Arc(file.data(), c.tagOffset + 154)) << c.name;
  EXPECT_GT(header.frames, 0u) << c.name;
  EXPECT_GT(header.encoderDelay, 0u) << c.name;
  // Rewritten with what it already says, it stays as the encoder wrote it.
  HeadedStream same;
  // Only the values that decide about a rewrite are copied from the header. The seek offsets are
  // left out, since they have no part in that decision.
  same.frames = header.frames;
  same.bytes = header.bytes;
  same.musicCrc = header.musicCrc;
  same.encoderDelay = header.encoderDelay;
  same.encoderPadding = header.encoderPadding;
  Bytes copy = file;
  // The whole file is passed, not just its first frame, so the comparison below also shows that no
  // byte of later frames is touched.
  EXPECT_FALSE(RewriteLengthHeader(copy.data(), copy.size(), same)) << c.name;
  EXPECT_EQ(copy, file) << c.name;
  // And with the music CRC changed, every field is written and the tag CRC holds again.
  same.musicCrc ^= 0x0101;
  // One flipped bit in each byte of the music CRC is difference enough, and the new tag CRC must
  // then cover the changed bytes.
  EXPECT_TRUE(RewriteLengthHeader(copy.data(), copy.size(), same)) << c.name;
  EXPECT_EQ(Get16(copy, c.tagOffset + 154), Crc16Arc(copy.data(), c.tagOffset + 154)) << c.name;
}

// The tone lame encodes is mono; ffmpeg's is stereo.
INSTANTIATE_TEST_SUITE_P(
    Encoders, EncoderOutputTest,
    testing::Values(EncoderCase{"lame_CBR_Info", [] { return kt_test::LameMp3({"-b", "128"}); }, 21},
                    EncoderCase{"lame_VBR", [] { return kt_test::LameMp3({"-V", "5"}); }, 21},
                    EncoderCase{"lame_ABR", [] { return kt_test::LameMp3({"--abr", "96"}); }, 21},
                    EncoderCase{"lame_with_CRC", [] { return kt_test::LameMp3({"-p", "-V", "2"}); }, 21},
                    EncoderCase{"lame_MPEG2", [] { return kt_test::LameMp3({"-V", "5"}, 22050); }, 13},
                    EncoderCase{"ffmpeg_stereo", [] { return kt_test::FfmpegMp3(2.0, {"-b:a", "128k"}, 2); }, 36},
                    EncoderCase{"ffmpeg_stereo_VBR", [] { return kt_test::FfmpegMp3(2.0, {"-q:a", "4"}, 2); }, 36}),
    [](const testing::TestParamInfo<EncoderCase>& case_info) { return std::string(case_info.param.name); });

}  // namespace

// The save's plan, on crafted data files.
namespace {

// One frame of the header's length, filled with bytes that never form a sync.
Bytes AudioFrame(Bytes header, int seed) {
  // The length comes from the header itself, so the header must be valid and not free format. A
  // length of 0 would leave the four header bytes alone.
  const uint32_t length = FrameStartLength(header.data(), 4);
  Bytes frame = header;
  const size_t step = static_cast<size_t>(seed) * 13;
  // The mask keeps each filler byte below 0x80, so no 0xFF can occur. The seed shifts the pattern,
  // so neighbouring frames differ and a CRC over the wrong ones does not match by chance.
  for (size_t i = header.size(); i < length; ++i) frame.push_back(static_cast<uint8_t>((step + i) & 0x7F));
  return frame;
}

// frames audio frames whose bit rates cycle through 128, 160 and 96 kbit/s (MPEG-1 Layer III,
// 44100 Hz, joint stereo); offsets receives where each starts, from first.
Bytes VaryingFrames(int frames, std::vector<uint32_t>* offsets = nullptr, uint32_t first = 0) {
  // Bit rate indexes 9, 10 and 7, which give frames of 417, 522 and 313 bytes, 1252 for a full
  // cycle. Uneven lengths make offsets differ from a plain frame count × size.
  static const uint8_t kRates[] = {0x90, 0xA0, 0x70};
  Bytes out;
  for (int f = 0; f < frames; ++f) {
    // Recorded before the frame is added, so it is the frame's start. `first` shifts it to where
    // the audio will stand, such as 417 behind a header frame.
    if (offsets) offsets->push_back(first + static_cast<uint32_t>(out.size()));
    const Bytes frame = AudioFrame({0xFF, 0xFB, kRates[f % 3], 0x64}, f);
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

// Shared by the tests of the save: Source reads what a file's header and ends say, EndsOf tells
// which ends the data still has, and Plan saves the data with both and compares the result with
// Saved.
class PlanTest : public testing::Test {
 protected:
  // The header frame a save of data writes, checked to be written as planned.
  SavedHeaderFrame Plan(const Bytes& data, const SourceFrames& source, const StreamEnds& ends = StreamEnds()) {
    kt_test::WriteFile(m_dir / "data", data);
    CFile file, saved;
    EXPECT_TRUE(file.Open(m_dir / "data", CFile::modeRead));
    EXPECT_TRUE(saved.Open(m_dir / "saved", CFile::modeCreate | CFile::modeWrite));
    // The source's header frame is the only one offered as a copy, and the null pointer means that
    // no count of audio frames is wanted.
    const SavedHeaderFrame plan = WriteDataWithHeaderFrame(saved, file, static_cast<uint32_t>(data.size()),
                                                           {source.headerFrame}, ends, StreamKind(), nullptr);
    // Closed before the file is read back, so that everything written has reached it.
    saved.Close();
    // Every test that calls Plan gets this check, so the plan it goes on to examine is known to
    // match the bytes in the file.
    EXPECT_EQ(kt_test::ReadFile(m_dir / "saved"), Saved(data, plan)) << "what the plan says is written";
    return plan;
  }
  SourceFrames Source(const Bytes& data) {
    kt_test::WriteFile(m_dir / "source", data);
    CFile file;
    EXPECT_TRUE(file.Open(m_dir / "source", CFile::modeRead));
    return ReadSourceFrames(file, 0, static_cast<uint32_t>(data.size()));
  }
  // What a save writes of data with the plan: the header frame in its place, the frames it
  // leaves out left out, byte by byte.
  static Bytes Saved(const Bytes& data, const SavedHeaderFrame& plan) {
    // No bytes in the plan means that the data is saved unchanged.
    if (plan.bytes.empty()) return data;
    Bytes saved(data.begin(), data.begin() + plan.at);
    saved.insert(saved.end(), plan.bytes.begin(), plan.bytes.end());
    // replacedBytes is 0 when a copy is put in front, so no data is dropped, and the old frame's
    // length when the data's own header frame is rewritten in place.
    uint64_t from = uint64_t{plan.at} + plan.replacedBytes;
    // The frames left out must come in rising order and not overlap, because each copied stretch
    // runs from the end of the last one to the start of the next.
    for (const auto& [at, bytes] : plan.leftOut) {
      saved.insert(saved.end(), data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(at));
      from = at + bytes;
    }
    saved.insert(saved.end(), data.begin() + static_cast<std::ptrdiff_t>(from), data.end());
    return saved;
  }
  // The ends of data whose byte 0 is the source's byte sourceStart, as the work file tells them.
  static StreamEnds EndsOf(const SourceFrames& source, int64_t sourceStart) {
    StreamEnds ends;
    // Captured by value, so the functions hold their own copy of the source's values and stay
    // usable after this call returns.
    ends.delayOfFirst = [=](uint64_t offset, uint32_t) {
      // The data's offset is moved into the source's numbering. With 5 bytes of junk in front,
      // sourceStart is -5, and the first audio frame at 422 becomes 417, the source's own first
      // one.
      return static_cast<uint64_t>(static_cast<int64_t>(offset) + sourceStart) == source.firstAudioFrame ? source.encoderDelay : 0;
    };
    ends.paddingOfLast = [=](uint64_t offset, uint32_t bytes) {
      // The length must agree as well as the place: a last frame that has been cut short is no
      // longer the end to which the source's padding belongs.
      return static_cast<uint64_t>(static_cast<int64_t>(offset) + sourceStart) == source.lastAudioFrame &&
                     bytes == source.lastAudioFrameBytes
                 ? source.encoderPadding
                 : 0;
    };
    return ends;
  }
  kt_test::TempDir m_dir;
};

TEST_F(PlanTest, RemembersTheSourcesHeaderFrameAndItsFirstAndLastAudioFrames) {
  std::vector<uint32_t> offsets;
  const Bytes audio = VaryingFrames(11, &offsets);
  const SourceFrames source = Source(Concat({LameFrame(11, 0, 0), audio}));
  EXPECT_EQ(source.headerFrame, LameFrame(11, 0, 0));
  // The header frame is not audio, so the first audio frame starts right behind it.
  EXPECT_EQ(source.firstAudioFrame, kFrameBytes);
  EXPECT_EQ(source.lastAudioFrame, kFrameBytes + offsets.back());
  EXPECT_EQ(source.lastAudioFrameBytes, audio.size() - offsets.back());
  EXPECT_EQ(source.encoderDelay, kDelay);
  EXPECT_EQ(source.encoderPadding, kPadding);
  EXPECT_TRUE(Source(audio).headerFrame.empty());
  // Without a header frame the audio starts at 0, which is a valid offset. A missing audio frame
  // therefore needs its own value, kNoAudioFrame, and not 0.
  EXPECT_EQ(Source(audio).firstAudioFrame, 0u);
  const SourceFrames vbri = Source(Concat({VbriFrame(10, 0), audio}));
  EXPECT_EQ(vbri.firstAudioFrame, kFrameBytes);
  EXPECT_EQ(vbri.lastAudioFrame, SourceFrames::kNoAudioFrame) << "no LAME extension";
  EXPECT_EQ(vbri.encoderDelay + vbri.encoderPadding, 0u);
  EXPECT_EQ(Source(LameFrame(1, 2, 3)).firstAudioFrame, SourceFrames::kNoAudioFrame);
}

TEST_F(PlanTest, FindsTheLastAudioFrameOfLongDataAlsoBeforeLongJunk) {
  std::vector<uint32_t> offsets;
  const Bytes audio = VaryingFrames(400, &offsets);  // more than the walk over the end covers
  const SourceFrames source = Source(Concat({LameFrame(1, 2, 3), audio}));
  EXPECT_EQ(source.lastAudioFrame, kFrameBytes + offsets.back());
  EXPECT_EQ(source.lastAudioFrameBytes, audio.size() - offsets.back());
  // Junk after the last frame leaves it unconfirmed: the walk's last frame is the one before.
  const SourceFrames beforeJunk = Source(Concat({LameFrame(1, 2, 3), audio, Bytes(100000, 0x00)}));
  // Frame 399 is followed by zeros where the next sync is due, so it does not count as a frame
  // start. Frame 398 is confirmed by it and becomes the last, 313 bytes long.
  EXPECT_EQ(beforeJunk.lastAudioFrame, kFrameBytes + offsets[398]);
  EXPECT_EQ(beforeJunk.lastAudioFrameBytes, offsets[399] - offsets[398]);
}

TEST_F(PlanTest, TheDatasOwnTrueHeaderFrameStaysAndALyingOneIsRewrittenInPlace) {
  const Bytes audio = VaryingFrames(30);
  // The byte count includes the header frame, while the CRC on the next line covers only the audio
  // behind it. Mixing up the two ranges would make a truthful header look wrong.
  const uint32_t bytes = static_cast<uint32_t>(kFrameBytes + audio.size());
  const uint16_t crc = Crc16Arc(audio.data(), audio.size());
  SourceFrames source = Source(Concat({LameFrame(30, bytes, crc), audio}));
  const Bytes truthful = Concat({LameFrame(30, bytes, crc), audio});
  // An empty plan: each field is already right, so the frame is not written anew.
  EXPECT_TRUE(Plan(truthful, source, EndsOf(source, 0)).bytes.empty());

  const Bytes junk(5, 0x00);
  // The frame count, byte count and CRC are all wrong, and five bytes of junk stand in front. The
  // start of -5 lets both ends still be known as the source's, so delay and padding are kept.
  const SavedHeaderFrame plan = Plan(Concat({junk, LameFrame(60, 2 * bytes, 0), audio}), source, EndsOf(source, -5));
  EXPECT_EQ(plan.at, 5u);
  EXPECT_EQ(plan.replacedBytes, kFrameBytes);
  const LengthHeader header = ReadLengthHeader(plan.bytes.data(), plan.bytes.size());
  EXPECT_EQ(header.frames, 30u);
  EXPECT_EQ(header.bytes, bytes) << "the bytes before the header frame are not the stream's";
  EXPECT_EQ(header.musicCrc, crc);
  EXPECT_EQ(header.encoderDelay, 576u);
  EXPECT_EQ(header.encoderPadding, 1234u);
}

TEST_F(PlanTest, ACopyOfTheSourcesHeaderFrameHeadsDataThatLostIt) {
  std::vector<uint32_t> offsets;
  const Bytes audio = VaryingFrames(40, &offsets, kFrameBytes);
  const SourceFrames source = Source(Concat({LameFrame(40, 0, 0), audio}));
  // Drops the header frame and the first ten audio frames. The offsets count from the file's
  // start, so 417 is taken off to index into `audio`: frame 10 is at 4590 in the file and 4173
  // here.
  const Bytes rest = kt_test::Slice(audio, offsets[10] - kFrameBytes, audio.size());
  const SavedHeaderFrame plan = Plan(rest, source, EndsOf(source, offsets[10]));
  EXPECT_EQ(plan.at, 0u);
  EXPECT_EQ(plan.replacedBytes, 0u);
  const LengthHeader header = ReadLengthHeader(plan.bytes.data(), plan.bytes.size());
  EXPECT_EQ(header.frames, 30u);
  // The count includes the copy that will be put in front, although the data itself does not
  // contain it.
  EXPECT_EQ(header.bytes, kFrameBytes + rest.size());
  EXPECT_EQ(header.musicCrc, Crc16Arc(rest.data(), rest.size()));
  EXPECT_EQ(header.encoderDelay, 0u) << "a new first frame";
  EXPECT_EQ(header.encoderPadding, 1234u) << "the source's last frame";
  EXPECT_EQ(plan.bytes.size(), kFrameBytes);
  // The first 44 bytes, up to and including the flags, are the source's own; the numbers start
  // behind them.
  EXPECT_TRUE(std::equal(plan.bytes.begin(), plan.bytes.begin() + kXingAt + 8, source.headerFrame.begin()));
}

// The header that all of the data's frames carry, and whether the source's stereo MPEG-1 Layer III
// header frame at 44100 Hz may head them.
struct HeadCase {
  const char* name;
  Bytes firstHeader;
  bool copied;
};

// PlanTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class CopyOfHeaderFrameTest : public PlanTest, public testing::WithParamInterface<HeadCase> {};

TEST_P(CopyOfHeaderFrameTest, GoesOnlyBeforeAudioOfItsKind) {
  const HeadCase& c = GetParam();
  const SourceFrames source = Source(Concat({LameFrame(5, 0, 0), VaryingFrames(5)}));
  Bytes data;
  for (int f = 0; f < 5; ++f) {
    const Bytes frame = AudioFrame(c.firstHeader, f);
    data.insert(data.end(), frame.begin(), frame.end());
  }
  // No ends are given, since only whether a header frame is written matters here.
  EXPECT_EQ(!Plan(data, source).bytes.empty(), c.copied);
}

// Version, layer, sampling rate and mono or stereo must agree. Bit rate, CRC bit and the choice
// between plain and joint stereo may differ.
INSTANTIATE_TEST_SUITE_P(
    FirstAudioFrames, CopyOfHeaderFrameTest,
    testing::Values(HeadCase{"same_kind_other_bit_rate", {0xFF, 0xFB, 0xB0, 0x64}, true},
                    HeadCase{"plain_stereo", {0xFF, 0xFB, 0x90, 0x04}, true},
                    HeadCase{"with_CRC", {0xFF, 0xFA, 0x90, 0x64}, true},
                    HeadCase{"mono", {0xFF, 0xFB, 0x90, 0xC4}, false},
                    HeadCase{"48000_Hz", {0xFF, 0xFB, 0x94, 0x64}, false},
                    HeadCase{"MPEG2", {0xFF, 0xF3, 0x90, 0x64}, false},
                    HeadCase{"MPEG2_5", {0xFF, 0xE3, 0x90, 0x64}, false},
                    HeadCase{"Layer_II", {0xFF, 0xFD, 0x90, 0x64}, false}),
    [](const testing::TestParamInfo<HeadCase>& case_info) { return std::string(case_info.param.name); });

TEST_F(PlanTest, DataWithoutFramesOrWithoutSourceHeaderIsSavedAsItIs) {
  const SourceFrames withHeader = Source(Concat({LameFrame(5, 0, 0), VaryingFrames(5)}));
  // 3000 bytes of 0x11 hold no sync, so there is no audio frame with which to compare the header
  // frame.
  EXPECT_TRUE(Plan(Bytes(3000, 0x11), withHeader).bytes.empty());
  EXPECT_TRUE(Plan(Bytes(), withHeader).bytes.empty());
  // The opposite case: there is audio but no header frame to copy, and none is invented.
  EXPECT_TRUE(Plan(VaryingFrames(5), SourceFrames()).bytes.empty());
  // A header frame cut short by the end of the data has no field to trust.
  EXPECT_TRUE(Plan(kt_test::Slice(LameFrame(5, 0, 0), 0, 300), withHeader).bytes.empty());
}

// Only a stream's first frame may be a header frame: one inside (a stream of two files joined
// byte for byte) is left out, and the header counts what is saved.
TEST_F(PlanTest, HeaderFramesInsideTheDataAreLeftOut) {
  std::vector<uint32_t> offsets;
  const Bytes audio = VaryingFrames(12, &offsets, kFrameBytes);
  const Bytes data = Concat({LameFrame(1, 2, 3), audio, LameFrame(1, 2, 3), audio, VbriFrame(1, 2), audio});
  const SavedHeaderFrame plan = Plan(data, SourceFrames());
  // Each part is one 417-byte header frame and the same audio, 5425 bytes in all, so the third
  // header frame lies at twice that. The places left out are offsets in the data, not in the saved
  // file.
  const size_t second = kFrameBytes + audio.size();
  ASSERT_EQ(plan.leftOut.size(), 2u);
  EXPECT_EQ(plan.leftOut[0], (std::pair<uint64_t, uint32_t>{second, kFrameBytes}));
  EXPECT_EQ(plan.leftOut[1], (std::pair<uint64_t, uint32_t>{2 * second, kFrameBytes}));

  const Bytes saved = Saved(data, plan);
  // The audio without any header frame, which is what the music CRC has to cover once the inner
  // ones are gone.
  const Bytes music = Concat({audio, audio, audio});
  EXPECT_EQ(saved, Concat({plan.bytes, music}));
  const LengthHeader header = ReadLengthHeader(plan.bytes.data(), plan.bytes.size());
  EXPECT_EQ(header.frames, 36u);
  EXPECT_EQ(header.bytes, saved.size());
  EXPECT_EQ(header.musicLength, saved.size());
  EXPECT_EQ(header.musicCrc, Crc16Arc(music.data(), music.size()));
  // The seek table points at the saved offsets: entry 50 at the 18th frame, the second copy's
  // seventh, behind the header frame and one copy of the audio.
  EXPECT_EQ(header.seekTable[50], 256 * (kFrameBytes + audio.size() + offsets[6] - kFrameBytes) / saved.size());
}

TEST_F(PlanTest, SeekTableGivesEachEntrysFrameOffsetOverManyFrames) {
  // More frames than the offset list keeps one by one.
  constexpr int kFrames = 40000;
  std::vector<uint32_t> offsets;
  const Bytes audio = VaryingFrames(kFrames, &offsets, kFrameBytes);
  const Bytes data = Concat({LameFrame(1, 2, 3), audio});
  const SavedHeaderFrame plan = Plan(data, SourceFrames());
  const LengthHeader header = ReadLengthHeader(plan.bytes.data(), plan.bytes.size());
  ASSERT_EQ(header.frames, uint32_t{kFrames});
  for (size_t i = 0; i < kSeekTableEntries; ++i) {
    // Offsets in the data serve as offsets in the saved file because the header frame is replaced
    // by one of the same length.
    const uint64_t offset = offsets[SeekTableFrame(i, kFrames)];
    EXPECT_EQ(header.seekTable[i], std::min<uint64_t>(255, 256 * offset / data.size())) << i;
  }
}

TEST_F(PlanTest, CopyPutsTheHeaderFrameBeforeEveryDataByte) {
  const Bytes audio = VaryingFrames(8);
  const SourceFrames source = Source(Concat({LameFrame(8, 0, 0), audio}));
  const Bytes data = Concat({Bytes(7, 0x00), audio});
  const SavedHeaderFrame plan = Plan(data, source);
  ASSERT_FALSE(plan.bytes.empty());
  // The copy goes to the very start, in front of the seven zero bytes, and not directly before the
  // first audio frame.
  EXPECT_EQ(Saved(data, plan), Concat({plan.bytes, data}));
  // All that follows the header frame is covered, so the seven zero bytes belong to this CRC.
  // Bytes in front of a header frame that is rewritten in place do not count.
  EXPECT_EQ(ReadLengthHeader(plan.bytes.data(), plan.bytes.size()).musicCrc, Crc16Arc(data.data(), data.size()));
}

// The save's one pass writes the data with its header frame in place and the frames it leaves out
// left out, behind what the target holds already (a head), and counts the audio frames a "fact"
// chunk needs on the way.
TEST_F(PlanTest, OnePassWritesWhatThePlanAndItsCopyWrite) {
  std::vector<uint32_t> offsets;
  const Bytes audio = VaryingFrames(40, &offsets, kFrameBytes);
  const uint32_t bytes = static_cast<uint32_t>(kFrameBytes + audio.size());
  const uint16_t crc = Crc16Arc(audio.data(), audio.size());
  const SourceFrames lame = Source(Concat({LameFrame(40, 0, 0), audio}));
  const Bytes rest = kt_test::Slice(audio, offsets[10] - kFrameBytes, audio.size());
  // A save's input with the source it came from; sourceStart is the source offset of the data's
  // first byte, as EndsOf takes it.
  struct Case {
    const char* name;
    Bytes data;
    SourceFrames source;
    int64_t sourceStart;
    uint64_t audioFrames;
  };
  const std::vector<Case> cases = {
      {"truthful_own_header", Concat({LameFrame(40, bytes, crc), audio}), lame, 0, 40},
      {"lying_own_header_behind_junk", Concat({Bytes(5, 0x00), LameFrame(60, 2 * bytes, 0), audio}), lame, -5, 40},
      {"copy_in_front", rest, lame, offsets[10], 30},
      {"copy_in_front_of_junk", Concat({Bytes(7, 0x00), audio}), lame, 0, 40},
      {"header_frames_inside", Concat({LameFrame(1, 2, 3), audio, LameFrame(1, 2, 3), audio, VbriFrame(1, 2), audio}),
       SourceFrames(), 0, 120},
      {"no_source_header", audio, SourceFrames(), 0, 40},
      {"no_frames", Bytes(3000, 0x11), lame, 0, 0},
      {"empty", Bytes(), lame, 0, 0},
      {"many_frames", Concat({LameFrame(1, 2, 3), VaryingFrames(40000, nullptr, kFrameBytes)}), SourceFrames(), 0, 40000},
  };
  // Stands for whatever the target already holds in front of the audio. It must survive, and no
  // offset in the header may count its four bytes.
  const Bytes head = {'h', 'e', 'a', 'd'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StreamEnds ends = EndsOf(c.source, c.sourceStart);
    // Plan writes the same data to an empty file first, so the result below must equal that one
    // with the head in front.
    const SavedHeaderFrame plan = Plan(c.data, c.source, ends);
    const Bytes expected = Concat({head, Saved(c.data, plan)});
    kt_test::WriteFile(m_dir / "data", c.data);
    kt_test::WriteFile(m_dir / "out", head);
    CFile in, out;
    ASSERT_TRUE(in.Open(m_dir / "data", CFile::modeRead));
    // Opened without modeCreate, which would empty the file and lose the head.
    ASSERT_TRUE(out.Open(m_dir / "out", CFile::modeReadWrite));
    // An opened file starts at position 0; without this step the data would overwrite the head.
    out.Seek(0, CFile::end);
    // A start value that no case expects, so the cases with no frames prove that 0 is really
    // written.
    uint64_t audioFrames = 99;
    const StreamKind kind = StreamKindOf(std::array<uint8_t, 4>{0xFF, 0xFB, 0x90, 0x64}.data());
    (void)WriteDataWithHeaderFrame(out, in, static_cast<uint32_t>(c.data.size()), {c.source.headerFrame}, ends, kind,
                                   &audioFrames);
    out.Close();
    EXPECT_EQ(kt_test::ReadFile(m_dir / "out"), expected);
    // Header frames do not count as audio: three copies of 40 frames with three header frames
    // among them give 120.
    EXPECT_EQ(audioFrames, c.audioFrames);
  }
}

// The source's header frame cannot head mono data; the next one offered (a Xing frame made for
// it) does.
TEST_F(PlanTest, OnePassTakesTheFirstHeaderFrameThatCanHeadTheData) {
  const SourceFrames source = Source(Concat({LameFrame(5, 0, 0), VaryingFrames(5)}));
  Bytes data;
  // 0xC4 sets the channel mode to 3, mono, which puts the tag at 21 instead of 36. A stereo header
  // frame in front would not match this audio.
  const uint8_t mono[4] = {0xFF, 0xFB, 0x90, 0xC4};
  for (int f = 0; f < 5; ++f) {
    const Bytes frame = AudioFrame({mono[0], mono[1], mono[2], mono[3]}, f);
    data.insert(data.end(), frame.begin(), frame.end());
  }
  kt_test::WriteFile(m_dir / "data", data);
  CFile in, out;
  ASSERT_TRUE(in.Open(m_dir / "data", CFile::modeRead));
  ASSERT_TRUE(out.Open(m_dir / "out", CFile::modeCreate | CFile::modeWrite));
  // Made from the audio's own header bytes, so its kind agrees with the frames that follow.
  const Bytes xing = MakeXingFrame(mono);
  // Candidates are tried in the order of the list. The source's own frame comes first and is
  // passed over for being stereo, which leaves the made one.
  const SavedHeaderFrame plan =
      WriteDataWithHeaderFrame(out, in, static_cast<uint32_t>(data.size()), {source.headerFrame, xing}, StreamEnds(),
                               StreamKind(), nullptr);
  out.Close();
  ASSERT_EQ(plan.bytes.size(), xing.size());
  EXPECT_EQ(ReadLengthHeader(plan.bytes.data(), plan.bytes.size()).frames, 5u);
  // No ends were given, so this checks the placing alone: the chosen header frame, then the data
  // unchanged.
  EXPECT_EQ(kt_test::ReadFile(m_dir / "out"), Concat({plan.bytes, data}));
}

}  // namespace
