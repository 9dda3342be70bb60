// Real encoder output: Open then Save gives the source back byte for byte, and the stream
// information agrees with ffprobe where the first-frame estimate can.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/mpeg_work_file.h"
#include "framework/process.h"
#include "support/cli_runner.h"
#include "support/test_files.h"
#include "support/work_data.h"

namespace {

struct EncodedCase {
  const char* name;
  std::vector<std::string> lameArgs;
  int sampleRate;
  bool riff;  // wrapped into a RIFF file by ffmpeg
};

std::string EncodedFile(const EncodedCase& c, const kt_test::TempDir& dir) {
  const std::string mp3 = kt_test::LameMp3(c.lameArgs, c.sampleRate, 1.5);
  if (mp3.empty() || !c.riff) return mp3;
  const std::string wav = dir / "wrapped.wav";
  if (kt_test::RunCommand({"ffmpeg", "-v", "quiet", "-y", "-i", mp3, "-c", "copy", "-f", "wav", wav}) != 0) return "";
  return wav;
}

// ffprobe's value of one stream entry ("bit_rate", "sample_rate"), or -1.
long ProbeStream(const std::string& path, const std::string& entry) {
  const kt_test::CommandOutput probe = kt_test::RunCaptured(
      {"ffprobe", "-v", "quiet", "-select_streams", "a:0", "-show_entries", "stream=" + entry, "-of",
       "default=noprint_wrappers=1:nokey=1", path});
  if (probe.status != 0) return -1;
  std::istringstream in(probe.out);
  long value = -1;
  in >> value;
  return value;
}

class EncodedRoundTrip : public testing::TestWithParam<EncodedCase> {
 protected:
  kt_test::TempDir m_dir;
  kt_test::ProgramDirScope m_program;
  CMpegWorkFile m_work;
};

TEST_P(EncodedRoundTrip, SaveReproducesTheSource) {
  const EncodedCase& c = GetParam();
  if (!IsStartableProgram("lame") || (c.riff && !IsStartableProgram("ffmpeg"))) GTEST_SKIP() << "encoder missing";
  const std::string source = EncodedFile(c, m_dir);
  ASSERT_FALSE(source.empty()) << c.name;
  ASSERT_EQ(m_work.Open(source), 1) << c.name << ": " << m_work.GetLastError();
  ASSERT_EQ(m_work.Save(m_dir / "saved"), 1) << c.name;
  const kt_test::Bytes original = kt_test::ReadFile(source);
  EXPECT_EQ(kt_test::ReadFile(m_dir / "saved"), original) << c.name;
  EXPECT_GT(m_work.m_bitrate, 0u) << c.name;
  const kt_test::Bytes data = kt_test::DataBytesOf(m_work);
  ASSERT_GE(data.size(), 2u) << c.name;
  EXPECT_EQ(data[0], 0xFF) << c.name << ": the data starts at a frame";
  EXPECT_EQ(data[1] & 0xE0, 0xE0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Lame, EncodedRoundTrip,
    testing::Values(EncodedCase{"CBR 128", {"-b", "128"}, 44100, false},
                    EncodedCase{"VBR", {"-V", "2"}, 44100, false},
                    EncodedCase{"MPEG-2 at 22050 Hz", {"-b", "64"}, 22050, false},
                    EncodedCase{"MPEG-2.5 at 8000 Hz", {"-b", "32"}, 8000, false},
                    EncodedCase{"ID3v2", {"-b", "128", "--id3v2-only", "--tt", "Kelvane", "--ta", "Tezu"}, 44100,
                                false},
                    EncodedCase{"ID3v1", {"-b", "96", "--id3v1-only", "--tt", "Kelvane", "--ta", "Tezu", "--tl",
                                          "Sdi", "--ty", "2024", "--tc", "note", "--tg", "12"},
                                44100, false},
                    EncodedCase{"RIFF wrapped", {"-b", "128"}, 44100, true}),
    [](const testing::TestParamInfo<EncodedCase>& case_info) { return "case" + std::to_string(case_info.index); });

class EncodedWorkFile : public testing::Test {
 protected:
  void SetUp() override {
    if (!IsStartableProgram("lame") || !IsStartableProgram("ffprobe")) GTEST_SKIP() << "lame or ffprobe missing";
  }
  kt_test::ProgramDirScope m_program;
  CMpegWorkFile m_work;
};

TEST_F(EncodedWorkFile, ConstantRatesAgreeWithFfprobe) {
  struct Rate {
    std::vector<std::string> args;
    int sampleRate;
  };
  for (const Rate& r : {Rate{{"-b", "128"}, 44100}, Rate{{"-b", "192"}, 48000}, Rate{{"-b", "64"}, 32000},
                        Rate{{"-b", "64"}, 22050}, Rate{{"-b", "32"}, 16000}, Rate{{"-b", "40"}, 24000}}) {
    const std::string mp3 = kt_test::LameMp3(r.args, r.sampleRate, 1.5);
    ASSERT_FALSE(mp3.empty());
    ASSERT_EQ(m_work.Open(mp3), 1) << mp3;
    EXPECT_EQ(long{m_work.m_bitrate} * 1000, ProbeStream(mp3, "bit_rate")) << mp3;
    EXPECT_EQ(long{m_work.m_sampleRate}, ProbeStream(mp3, "sample_rate")) << mp3;
  }
}

TEST_F(EncodedWorkFile, Mpeg25ReadsWithTheMpeg2Rates) {
  for (int rate : {8000, 11025, 12000}) {
    const std::string mp3 = kt_test::LameMp3({"-b", "32"}, rate, 1.5);
    ASSERT_FALSE(mp3.empty());
    ASSERT_EQ(m_work.Open(mp3), 1);
    EXPECT_EQ(m_work.m_header.ID, 0) << rate;
    EXPECT_EQ(long{m_work.m_sampleRate}, 2 * ProbeStream(mp3, "sample_rate")) << rate << " Hz reads as twice";
    EXPECT_EQ(m_work.m_bitrate, 32u) << rate;
  }
}

TEST_F(EncodedWorkFile, VariableRateTakesTheFirstFramesRate) {
  // MPEG-1 Layer III rates by index, from ISO/IEC 11172-3.
  const uint32_t kLayer3[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
  const std::string mp3 = kt_test::LameMp3({"-V", "2"}, 44100, 1.5);
  ASSERT_FALSE(mp3.empty());
  const kt_test::Bytes bytes = kt_test::ReadFile(mp3);
  ASSERT_GE(bytes.size(), 4u);
  ASSERT_EQ(bytes[1], 0xFB) << "MPEG-1 Layer III without CRC";
  const uint32_t first = kLayer3[bytes[2] >> 4];
  ASSERT_EQ(m_work.Open(mp3), 1);
  EXPECT_EQ(m_work.m_bitrate, first);
  EXPECT_EQ(m_work.m_duration, uint32_t(bytes.size()) / (first * 125)) << "the first frame's rate for all";
}

TEST_F(EncodedWorkFile, Id3v1FieldsAreRead) {
  const std::string mp3 = kt_test::LameMp3({"-b", "96", "--id3v1-only", "--tt", "Kelvane", "--ta", "Tezu", "--tl",
                                            "Sdi", "--ty", "2024", "--tc", "note", "--tg", "12"},
                                           44100, 1.5);
  ASSERT_FALSE(mp3.empty());
  ASSERT_EQ(m_work.Open(mp3), 1);
  EXPECT_EQ(m_work.m_title, "Kelvane");
  EXPECT_EQ(m_work.m_artist, "Tezu");
  EXPECT_EQ(m_work.m_album, "Sdi");
  EXPECT_EQ(m_work.m_year, "2024");
  EXPECT_EQ(m_work.m_comment, "note");
  EXPECT_EQ(m_work.m_genre, 12);
  EXPECT_EQ(kt_test::ReadFile(m_work.m_tailPath).size(), 128u);
}

}  // namespace
