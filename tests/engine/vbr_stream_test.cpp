// VBR encoder output: durations within a second of what a decoder counts and bit rates within
// 2 kbit/s of the frames' average; CBR output keeps the first frame's estimate exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "engine/mpeg_work_file.h"
#include "framework/file.h"
#include "framework/process.h"
#include "support/cli_runner.h"
#include "support/decoders.h"
#include "support/test_files.h"
#include "support/work_data.h"

namespace {

// The bytes of the audio frames ffprobe reads (its packets: the Xing frame is none).
uint64_t AudioBytes(const std::string& path) {
  // One size for each packet, in bytes.
  const std::vector<uint64_t> sizes = kt_test::ProbePackets(path, "size");
  // The type of the start value decides the type of the sum: a plain 0 would add up in int.
  return std::accumulate(sizes.begin(), sizes.end(), uint64_t{0});
}

// The arguments are handed to lame as separate words, and the sample rate selects the MPEG
// version: 44100 is MPEG-1, 22050 and 16000 MPEG-2, 11025 and 8000 MPEG-2.5.
struct VbrCase {
  const char* name;
  std::vector<std::string> lameArgs;
  int sampleRate;
};

class VbrEncoderOutput : public testing::TestWithParam<VbrCase> {
 protected:
  // A skip in SetUp keeps the test body from running, so the tests below need no check of their
  // own for the programs.
  void SetUp() override {
    if (!IsStartableProgram("lame") || !IsStartableProgram("ffmpeg") || !IsStartableProgram("ffprobe")) {
      GTEST_SKIP() << "lame, ffmpeg or ffprobe missing";
    }
  }
  // Declared before m_work, so it is set up first and destroyed last; the work file lives wholly
  // within the scope.
  kt_test::ProgramDirScope m_program;
  CMpegWorkFile m_work;
};

// Shared by the VBR and CBR tests. It is long against the tolerance of one second, so a duration
// taken from a wrong bit rate stands out.
constexpr double kSeconds = 12.0;

// The expected values come from the encoded file itself, by decoding and probing it, and not from
// kSeconds: an encoder pads its output, and a VBR rate cannot be known beforehand.
TEST_P(VbrEncoderOutput, DurationAndBitRateComeFromTheFrames) {
  const VbrCase& c = GetParam();
  const std::string mp3 = kt_test::LameMp3(c.lameArgs, c.sampleRate, kSeconds);
  ASSERT_FALSE(mp3.empty()) << c.name;
  ASSERT_EQ(m_work.Open(mp3), 1) << c.name;
  EXPECT_TRUE(m_work.m_vbr) << c.name;
  EXPECT_EQ(long{m_work.m_sampleRate}, kt_test::ProbeStream(mp3, "sample_rate")) << c.name;
  const double decoded = kt_test::DecodedSeconds(mp3);
  // Guards the division by decoded below.
  ASSERT_GT(decoded, 0.0) << c.name;
  // m_duration is in whole seconds, so up to one second may be lost to rounding alone: 12.9
  // decoded seconds may be stored as 12.
  EXPECT_LE(std::fabs(m_work.m_duration - decoded), 1.0) << c.name << ": decoded " << decoded << " s";
  // Bytes to kbit/s: 192000 bytes over 12 s are 192000 × 8 / 12 / 1000 = 128.
  const double average = static_cast<double>(AudioBytes(mp3)) * 8 / decoded / 1000;
  EXPECT_LE(std::fabs(m_work.m_bitrate - average), 2.0) << c.name << ": average " << average << " kbit/s";
}

// Once the header frame is cut off, its frame count is gone too. The duration, bit rate and VBR
// flag must then come from the audio frames, and have to agree with what the whole file gave.
TEST_P(VbrEncoderOutput, CuttingTheHeaderFrameAwayKeepsTheTrueDuration) {
  const VbrCase& c = GetParam();
  const std::string mp3 = kt_test::LameMp3(c.lameArgs, c.sampleRate, kSeconds);
  ASSERT_FALSE(mp3.empty()) << c.name;
  ASSERT_EQ(m_work.Open(mp3), 1) << c.name;
  // Copied now, because adopting the range below replaces these values in m_work.
  const uint32_t duration = m_work.m_duration;
  const uint32_t bitrate = m_work.m_bitrate;
  // From the first byte after the header frame's start: the cut lands on the first audio frame.
  const std::string rangePath = kt_test::AdoptDataFrom(m_work, 1);
  ASSERT_NE(rangePath, "") << c.name;
  // ffprobe's first packet is the first audio frame (it skips the header frame).
  const std::vector<uint64_t> packets = kt_test::ProbePackets(mp3, "pos");
  // front() below is undefined on an empty vector, so this has to stop the test and not just
  // report.
  ASSERT_FALSE(packets.empty()) << c.name;
  const kt_test::Bytes whole = kt_test::ReadFile(mp3);
  EXPECT_EQ(kt_test::ReadFile(rangePath), kt_test::Slice(whole, packets.front(), whole.size())) << c.name;
  EXPECT_TRUE(m_work.m_vbr) << c.name;
  // Compared without tolerance: both openings cover the same audio frames, so even the rounding
  // must agree.
  EXPECT_EQ(m_work.m_duration, duration) << c.name << ": the same audio frames";
  EXPECT_EQ(m_work.m_bitrate, bitrate) << c.name;
}

// Mono, CRC and the MPEG version each change how many bytes stand between a frame's header and its
// Xing header, so each is covered; a reader with one fixed offset would find the header in some
// cases only.
INSTANTIATE_TEST_SUITE_P(
    Lame, VbrEncoderOutput,
    testing::Values(VbrCase{"V0", {"-V", "0"}, 44100}, VbrCase{"V5", {"-V", "5"}, 44100},
                    VbrCase{"V9", {"-V", "9"}, 44100}, VbrCase{"abr_96", {"--abr", "96"}, 44100},
                    VbrCase{"V5_with_crc", {"-V", "5", "-p"}, 44100},
                    VbrCase{"V5_mono", {"-V", "5", "-m", "m"}, 44100},
                    VbrCase{"V5_mpeg2_22050", {"-V", "5"}, 22050},
                    VbrCase{"V5_mpeg2_mono_16000", {"-V", "5", "-m", "m"}, 16000},
                    VbrCase{"V5_mpeg25_11025", {"-V", "5"}, 11025},
                    VbrCase{"V5_mpeg25_mono_8000", {"-V", "5", "-m", "m"}, 8000}),
    [](const testing::TestParamInfo<VbrCase>& param_info) { return std::string(param_info.param.name); });

// The expected bit rate is in kbit/s and equals the number given to -b.
struct CbrCase {
  const char* name;
  std::vector<std::string> lameArgs;
  int sampleRate;
  uint32_t bitrate;
};

using CbrEncoderOutput = testing::TestWithParam<CbrCase>;

TEST_P(CbrEncoderOutput, KeepsTheFirstFramesEstimate) {
  // The fixture is only an alias without a SetUp, so the check stands in the body. ffmpeg and
  // ffprobe are not needed here.
  if (!IsStartableProgram("lame")) GTEST_SKIP() << "lame missing";
  const CbrCase& c = GetParam();
  kt_test::ProgramDirScope program;
  CMpegWorkFile work;
  const std::string mp3 = kt_test::LameMp3(c.lameArgs, c.sampleRate, kSeconds);
  ASSERT_FALSE(mp3.empty()) << c.name;
  ASSERT_EQ(work.Open(mp3), 1) << c.name;
  EXPECT_FALSE(work.m_vbr) << c.name << ": an Info frame announces a constant rate";
  EXPECT_EQ(work.m_bitrate, c.bitrate) << c.name;
  // One kbit/s is 125 bytes per second, so 128 gives 16000. The division drops the fraction:
  // 200000 bytes / 16000 = 12.5 becomes 12.
  EXPECT_EQ(work.m_duration, work.m_dataLength / (c.bitrate * 125)) << c.name;
}

// With -t lame writes no Info frame, so the last case starts directly with audio. The others start
// with an Info frame, which has the form of a Xing frame but must not turn on m_vbr.
INSTANTIATE_TEST_SUITE_P(
    Lame, CbrEncoderOutput,
    testing::Values(CbrCase{"cbr_128", {"-b", "128"}, 44100, 128}, CbrCase{"cbr_32_mono", {"-b", "32", "-m", "m"}, 44100, 32},
                    CbrCase{"cbr_64_mpeg2", {"-b", "64"}, 22050, 64}, CbrCase{"cbr_24_mpeg25", {"-b", "24"}, 8000, 24},
                    CbrCase{"cbr_without_info_frame", {"-b", "160", "-t"}, 44100, 160}),
    [](const testing::TestParamInfo<CbrCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace
