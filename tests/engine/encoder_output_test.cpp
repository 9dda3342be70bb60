// Real encoder output: Open then Save gives the source back byte for byte, the stream information
// agrees with ffprobe, and frame starts are where ffprobe finds the frames.
#include <gtest/gtest.h>

#include <vector>

#include "engine/frame_sync.h"
#include "engine/mpeg_work_file.h"
#include "framework/file.h"
#include "framework/process.h"
#include "support/case_names.h"
#include "support/cli_runner.h"
#include "support/decoders.h"
#include "support/test_files.h"
#include "support/work_data.h"
#include "support/outcomes.h"

namespace {

struct EncodedCase {
  const char* name;
  std::vector<std::string> lameArgs;
  int sampleRate;
  bool riff;  // wrapped into a RIFF file by ffmpeg
};
void PrintTo(const EncodedCase& c, std::ostream* os) { *os << c.name; }

// Returns the path of the encoded file, or an empty string when a step fails. The RIFF case copies
// the MP3 stream into the WAV container without encoding it again.
std::string EncodedFile(const EncodedCase& c, const kt_test::TempDir& dir) {
  const std::string mp3 = kt_test::LameMp3(c.lameArgs, c.sampleRate, 1.5);
  if (mp3.empty() || !c.riff) return mp3;
  const std::string wav = dir / "wrapped.wav";
  if (kt_test::RunCommand({"ffmpeg", "-v", "quiet", "-y", "-i", mp3, "-c", "copy", "-f", "wav", wav}) != 0) return "";
  return wav;
}

// Members are destroyed in reverse order, so m_work goes first, while the program directory with
// its working files still exists.
class EncodedRoundTrip : public testing::TestWithParam<EncodedCase> {
 protected:
  kt_test::TempDir m_dir;
  kt_test::ProgramDirScope m_program;
  CMpegWorkFile m_work;
};

TEST_P(EncodedRoundTrip, SaveReproducesTheSource) {
  const EncodedCase& c = GetParam();
  // A missing tool skips the test, so an empty path further down means that an encoder ran and
  // failed. ffmpeg is asked for only where the case wraps its file.
  if (!IsStartableProgram("lame") || (c.riff && !IsStartableProgram("ffmpeg"))) GTEST_SKIP() << "encoder missing";
  const std::string source = EncodedFile(c, m_dir);
  ASSERT_FALSE(source.empty()) << c.name;
  ASSERT_TRUE(kt_test::Done(kt_test::Opened(m_work, source))) << c.name << ": ";
  ASSERT_EQ(m_work.Save(m_dir / "saved"), 1) << c.name;
  const kt_test::Bytes original = kt_test::ReadFile(source);
  EXPECT_EQ(kt_test::ReadFile(m_dir / "saved"), original) << c.name;
  EXPECT_GT(m_work.m_bitrate, 0u) << c.name;
  const kt_test::Bytes data = kt_test::DataBytesOf(m_work);
  // Must stop the test, since the next lines index the first two bytes.
  ASSERT_GE(data.size(), 2u) << c.name;
  EXPECT_EQ(data[0], 0xFF) << c.name << ": the data starts at a frame";
  // A frame starts with 11 set bits: 0xFF and the top three of the next byte. In the ID3v2 and
  // RIFF cases the source starts with other bytes, so this also shows that the head was split off.
  EXPECT_EQ(data[1] & 0xE0, 0xE0) << c.name;
}

// Tags and wrapper put bytes in front of the audio (ID3v2, RIFF) or behind it (ID3v1), and the
// lower rates bring in the MPEG-2 and MPEG-2.5 headers.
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
    kt_test::CaseName());

class EncodedWorkFile : public testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running, so the tests below can call both tools
  // without asking again.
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
  // Rates from 32000 Hz up are MPEG-1 and the lower ones MPEG-2, which have separate bit rate
  // tables. One work file is opened again for each, so a value left from the previous file would
  // show.
  for (const Rate& r : {Rate{{"-b", "128"}, 44100}, Rate{{"-b", "192"}, 48000}, Rate{{"-b", "64"}, 32000},
                        Rate{{"-b", "64"}, 22050}, Rate{{"-b", "32"}, 16000}, Rate{{"-b", "40"}, 24000}}) {
    const std::string mp3 = kt_test::LameMp3(r.args, r.sampleRate, 1.5);
    ASSERT_FALSE(mp3.empty());
    ASSERT_EQ(m_work.Open(mp3), 1) << mp3;
    const kt_test::ProbedRates probed = kt_test::ProbeRates(mp3);
    // The work file counts in kbit/s and ffprobe in bit/s: 128 * 1000 is 128000.
    EXPECT_EQ(long{m_work.m_bitrate} * 1000, probed.bitRate) << mp3;
    EXPECT_EQ(long{m_work.m_sampleRate}, probed.sampleRate) << mp3;
  }
}

// MPEG-2.5 has the same ID of 0 as MPEG-2, and only the mpeg25 flag tells them apart. Its sampling
// rates are half those of MPEG-2, so ignoring the flag would read 8000 Hz as 16000.
TEST_F(EncodedWorkFile, Mpeg25ReadsItsOwnSamplingRates) {
  for (int rate : {8000, 11025, 12000}) {
    const std::string mp3 = kt_test::LameMp3({"-b", "32"}, rate, 1.5);
    ASSERT_FALSE(mp3.empty());
    ASSERT_EQ(m_work.Open(mp3), 1);
    EXPECT_EQ(m_work.m_header.ID, 0) << rate;
    EXPECT_EQ(m_work.m_header.mpeg25, 1) << rate;
    EXPECT_EQ(long{m_work.m_sampleRate}, kt_test::ProbeStream(mp3, "sample_rate")) << rate;
    EXPECT_EQ(long{m_work.m_sampleRate}, rate);
    EXPECT_EQ(m_work.m_bitrate, 32u) << rate;
  }
}

TEST_F(EncodedWorkFile, SyncPatternsInsideFrameDataAreNoFrameStarts) {
  const std::string mp3 = kt_test::LameMp3({"-b", "128"}, 44100, 3.0);
  ASSERT_FALSE(mp3.empty());
  const kt_test::Bytes bytes = kt_test::ReadFile(mp3);
  const std::vector<uint64_t> frames = kt_test::ProbePackets(mp3, "pos");
  // 3 seconds at 44100 Hz with 1152 samples a frame make about 115 frames.
  ASSERT_GT(frames.size(), 100u);
  CFile file;
  ASSERT_TRUE(file.Open(mp3, CFile::modeRead));
  int patterns = 0;
  // Stops one short, because each check needs the start of the following frame as its expected
  // answer.
  for (size_t f = 0; f + 1 < frames.size(); ++f) {
    for (uint64_t i = frames[f] + 1; i < frames[f + 1]; ++i) {
      // Reading i + 1 reaches at most the next frame's first byte. So a frame ending in 0xFF
      // counts too: that byte and the 0xFF after it look like a sync.
      if (bytes[i] != 0xFF || (bytes[i + 1] & 0xE0) != 0xE0) continue;
      ++patterns;
      // A cut point just after the frame start before the pattern moves past it to the next frame.
      uint32_t position = static_cast<uint32_t>(frames[f] + 1);
      SnapToSync(file, position);
      EXPECT_EQ(position, frames[f + 1]) << "a sync pattern at " << i;
    }
  }
  // Without this the loop could pass having found no pattern and tested nothing.
  EXPECT_GT(patterns, 10) << "the tone's frames hold sync patterns in their data";
}

TEST_F(EncodedWorkFile, ARunOf0xFFBeforeTheFirstFrameIsSkipped) {
  const std::string mp3 = kt_test::LameMp3({"-b", "128"}, 44100, 3.0);
  ASSERT_FALSE(mp3.empty());
  const kt_test::Bytes stream = kt_test::ReadFile(mp3);
  kt_test::TempDir dir;
  const std::string source = dir / "run.mp3";
  // Each 0xFF followed by another looks like a sync, so 300 false starts come before the real
  // frame at offset 300.
  kt_test::WriteFile(source, kt_test::Concat({kt_test::Bytes(300, 0xFF), stream}));
  ASSERT_EQ(m_work.Open(source), 1);
  CFile data;
  ASSERT_TRUE(m_work.OpenDataFile(data));
  uint32_t first = 0;
  ASSERT_EQ(FindSync(data, first), 1);
  EXPECT_EQ(first, 300u);
  data.Close();
  EXPECT_EQ(m_work.m_bitrate, 128u);
  EXPECT_EQ(m_work.m_sampleRate, 44100u);
  // The run stays part of the data, so its 300 bytes count in the duration and come back in the
  // saved file.
  EXPECT_EQ(m_work.m_duration, (stream.size() + 300) / 16000) << "128 kbit/s: 16000 bytes a second";
  ASSERT_EQ(m_work.Save(dir / "saved.mp3"), 1);
  EXPECT_EQ(kt_test::ReadFile(dir / "saved.mp3"), kt_test::ReadFile(source));
}

// ID3v1 fields have a fixed width, so equality with the short texts also shows that the padding is
// dropped. The whole 128-byte tag goes to the tail file.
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
