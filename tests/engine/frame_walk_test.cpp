// The frame walk over crafted streams of real frame lengths, and the VBR duration and bit rate of
// a data file as Reload gives them. Lengths at 44100 Hz, MPEG-1 Layer III: 144 × rate / 44100.
#include <gtest/gtest.h>

#include "engine/frame_walk.h"
#include "engine/mpeg_work_file.h"
#include "framework/file.h"
#include "support/test_files.h"
#include "support/work_data.h"

using kt_test::Bytes;
using kt_test::Concat;

namespace {

const Bytes k64 = {0xFF, 0xFB, 0x50, 0x64};   // 64 kbit/s: 208 bytes
const Bytes k128 = {0xFF, 0xFB, 0x90, 0x64};  // 128 kbit/s: 417 bytes
const Bytes k320 = {0xFF, 0xFB, 0xE0, 0x64};  // 320 kbit/s: 1044 bytes

// One frame: its header, then filler that never holds a sync; a tag at `at` when given.
Bytes Frame(const Bytes& header, size_t length, const char* tag = nullptr, size_t at = 36) {
  Bytes frame = kt_test::FrameStream(1, length, header);
  for (size_t i = 0; tag && tag[i] != '\0'; ++i) frame[at + i] = static_cast<uint8_t>(tag[i]);
  return frame;
}

Bytes Repeated(const Bytes& part, int times) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A Xing frame, 100 groups of 64, 320 and 128 kbit/s frames, 10 bytes of junk, a 128 kbit/s
// frame and a 320 kbit/s frame cut to 500 bytes by the end of the data.
Bytes VbrStream() {
  const Bytes group = Concat({Frame(k64, 208), Frame(k320, 1044), Frame(k128, 417)});
  return Concat({Frame(k128, 417, "Xing"), Repeated(group, 100), Bytes(10, 0x00), Frame(k128, 417),
                 kt_test::Slice(Frame(k320, 1044), 0, 500)});
}

class FrameWalkTest : public testing::Test {
 protected:
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = m_dir / name;
    kt_test::WriteFile(path, bytes);
    return path;
  }
  kt_test::TempDir m_dir;
  kt_test::ProgramDirScope m_program;
};

TEST_F(FrameWalkTest, VisitsEveryFrameStartAndSearchesPastJunk) {
  const Bytes stream = VbrStream();
  CFile file;
  ASSERT_TRUE(file.Open(Write("s.mp3", stream), CFile::modeRead));
  FrameWalk walk(file, 0, stream.size());
  std::vector<WalkedFrame> frames;
  WalkedFrame frame;
  while (walk.Next(frame)) frames.push_back(frame);
  // The Xing frame, 300 group frames but the last (junk follows it: no frame start), 2 more.
  ASSERT_EQ(frames.size(), 1u + 299u + 2u);
  EXPECT_EQ(frames[0].kind, HeaderFrameKind::Xing);
  EXPECT_EQ(frames[1].offset, 417u);
  EXPECT_EQ(frames[1].length, 208u);
  EXPECT_EQ(frames[2].offset, 417u + 208u);
  EXPECT_EQ(frames[2].length, 1044u);
  EXPECT_EQ(frames[299].offset, 417u + 99u * 1669u + 208u);
  const WalkedFrame& afterJunk = frames[300];
  EXPECT_EQ(afterJunk.offset, 417u + 100u * 1669u + 10u);
  EXPECT_EQ(afterJunk.kind, HeaderFrameKind::Audio);
  const WalkedFrame& last = frames[301];
  EXPECT_EQ(last.offset, stream.size() - 500);
  EXPECT_EQ(last.length, 1044u);
  EXPECT_EQ(last.bytes, 500u) << "cut short by the end";
}

TEST_F(FrameWalkTest, StartsAtAnyOffsetWithoutAWindow) {
  // 5000 bytes without a frame start, then frames: a walk from 3 finds them all the same.
  const Bytes stream = Concat({Bytes(5000, 0x00), Repeated(Frame(k128, 417), 4)});
  CFile file;
  ASSERT_TRUE(file.Open(Write("s.mp3", stream), CFile::modeRead));
  FrameWalk walk(file, 3, stream.size());
  WalkedFrame frame;
  std::vector<uint64_t> offsets;
  while (walk.Next(frame)) offsets.push_back(frame.offset);
  EXPECT_EQ(offsets, (std::vector<uint64_t>{5000, 5417, 5834, 6251}));
  const AudioFrameTotals totals = CountAudioFrames(file, 5417, 5834 + 100);
  EXPECT_EQ(totals.frames, 2u) << "the range's end is the data's end: the second frame is cut short";
  EXPECT_EQ(totals.bytes, 417u + 100u);
}

TEST_F(FrameWalkTest, CountsAudioFramesOnly) {
  const Bytes stream = Concat({Frame(k128, 417, "Info"), Frame(k128, 417), Frame(k128, 417, "VBRI"),
                               Frame(k128, 417, "Xing"), Frame(k64, 208)});
  CFile file;
  ASSERT_TRUE(file.Open(Write("s.mp3", stream), CFile::modeRead));
  const AudioFrameTotals totals = CountAudioFrames(file, 0, stream.size());
  EXPECT_EQ(totals.frames, 2u);
  EXPECT_EQ(totals.bytes, 417u + 208u);
}

TEST_F(FrameWalkTest, ReloadGivesAVbrStreamItsCountedDurationAndBitRate) {
  CMpegWorkFile work;
  ASSERT_EQ(work.Open(Write("vbr.mp3", VbrStream())), 1);
  EXPECT_TRUE(work.m_vbr);
  // 301 audio frames of 167400 bytes: 301 × 1152 / 44100 = 7.86 s; 167400 × 8 / 7.86 = 170.3 kbit/s.
  EXPECT_EQ(work.m_duration, 7u);
  EXPECT_EQ(work.m_bitrate, 170u);
  EXPECT_EQ(work.m_sampleRate, 44100u);
}

TEST_F(FrameWalkTest, AVbriFrameMakesAStreamVbrAndAnInfoFrameDoesNot) {
  const Bytes frames = Concat({Frame(k64, 208), Frame(k64, 208), Frame(k320, 1044)});
  CMpegWorkFile work;
  ASSERT_EQ(work.Open(Write("vbri.mp3", Concat({Frame(k128, 417, "VBRI"), Repeated(frames, 50)}))), 1);
  EXPECT_TRUE(work.m_vbr);
  // 150 frames, 73000 bytes: 150 × 1152 / 44100 = 3.92 s; 73000 × 8 / 3.92 = 149.0 kbit/s.
  EXPECT_EQ(work.m_duration, 3u);
  EXPECT_EQ(work.m_bitrate, 149u);
  ASSERT_EQ(work.Open(Write("info.mp3", Concat({Frame(k128, 417, "Info"), Repeated(frames, 50)}))), 1);
  EXPECT_FALSE(work.m_vbr);
  EXPECT_EQ(work.m_bitrate, 128u) << "the first frame's rate, as for every stream without a VBR header";
  EXPECT_EQ(work.m_duration, (417u + 50u * 1460u) / 16000u);
}

TEST_F(FrameWalkTest, AStreamStaysVbrWhenAnEditCutsItsHeaderFrameAway) {
  CMpegWorkFile work;
  ASSERT_EQ(work.Open(Write("vbr.mp3", VbrStream())), 1);
  ASSERT_NE(kt_test::AdoptDataFrom(work, 417), "");
  EXPECT_EQ(work.m_dataLength, VbrStream().size() - 417);
  EXPECT_TRUE(work.m_vbr);
  EXPECT_EQ(work.m_duration, 7u) << "the same 301 audio frames";
  EXPECT_EQ(work.m_bitrate, 170u);
}

TEST_F(FrameWalkTest, NoAudioFrameGivesNoDurationAndNoBitRate) {
  CMpegWorkFile work;
  ASSERT_EQ(work.Open(Write("xing-only.mp3", Frame(k128, 417, "Xing"))), 1);
  EXPECT_TRUE(work.m_vbr);
  EXPECT_EQ(work.m_duration, 0u);
  EXPECT_EQ(work.m_bitrate, 0u);
}

struct VbrInfoCase {
  const char* name;
  AudioFrameTotals totals;
  uint32_t samplesPerFrame, sampleRate;
  uint32_t duration, bitrate;
};

using VbrStreamInfoTest = testing::TestWithParam<VbrInfoCase>;

TEST_P(VbrStreamInfoTest, RoundsDurationDownAndBitRateToTheNearest) {
  const VbrInfoCase& c = GetParam();
  uint32_t duration = 99, bitrate = 99;
  VbrStreamInfo(c.totals, c.samplesPerFrame, c.sampleRate, duration, bitrate);
  EXPECT_EQ(duration, c.duration) << c.name;
  EXPECT_EQ(bitrate, c.bitrate) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Totals, VbrStreamInfoTest,
    testing::Values(
        // 80 bytes in 1152 / 44100 s: 24.5 kbit/s
        VbrInfoCase{"half_rounds_up", {1, 80}, 1152, 44100, 0, 25},
        // 79 bytes: 24.19 kbit/s
        VbrInfoCase{"below_half_rounds_down", {1, 79}, 1152, 44100, 0, 24},
        // 38281 frames of 576 samples at 22050 Hz: 999.99 s, 30.6 kbit/s
        VbrInfoCase{"duration_rounds_down", {38281, 38281u * 100}, 576, 22050, 999, 31},
        // 4 GiB of 1044-byte frames, 320 kbit/s: the products need 64 bits
        VbrInfoCase{"four_gib_of_frames", {4114000, 4114000ull * 1044}, 1152, 44100, 107467, 320},
        VbrInfoCase{"no_frames", {0, 0}, 1152, 44100, 0, 0},
        VbrInfoCase{"no_rate", {10, 4170}, 1152, 0, 0, 0}),
    [](const testing::TestParamInfo<VbrInfoCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace
