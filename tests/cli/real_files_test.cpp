// Files as users have them, made at test time by the encoders and taggers they use: VBR streams
// with no header frame, MPEG-2 VBR, ffmpeg's WAVE-wrapped MP3, a PCM WAVE file, APEv2 and Lyrics3v2
// tails. What `info` says and what every edit saves is judged by ffprobe and mutagen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <sstream>

#include "engine/mpeg_frame_header.h"
#include "framework/process.h"
#include "support/length_headers.h"
#include "support/cli_runner.h"
#include "support/decoders.h"
#include "support/env_scope.h"
#include "support/test_files.h"

using kt_test::Bytes;
using kt_test::Concat;

namespace {

constexpr double kSeconds = 12.0;

std::map<std::string, std::string> Fields(const std::string& out) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return fields;
}

// A Lyrics3v2 tag as taggers write it: "LYRICSBEGIN", an IND and a LYR field (3-letter name,
// 5-digit size, value), the size of all that in 6 digits and "LYRICS200".
Bytes Lyrics3v2Tag(const std::string& lyrics) {
  auto field = [](const char* name, const std::string& value) {
    char size[6];
    std::snprintf(size, sizeof size, "%05zu", value.size());
    return std::string(name) + size + value;
  };
  std::string tag = "LYRICSBEGIN" + field("IND", "11") + field("LYR", lyrics);
  char size[7];
  std::snprintf(size, sizeof size, "%06zu", tag.size());
  tag += std::string(size) + "LYRICS200";
  return Bytes(tag.begin(), tag.end());
}

bool HasMutagen() {
  return kt_test::RunCaptured({"/usr/bin/python3", "-c", "import mutagen"}).status == 0;
}

// mutagen's APEv2 writer: appends its tag (header, two items, footer) at the end of the file.
bool AddApeTag(const std::string& path) {
  return kt_test::RunCaptured({"/usr/bin/python3", "-c",
                               "import sys, mutagen.apev2\nt = mutagen.apev2.APEv2()\nt['Title'] = 'ape title'\n"
                               "t['Artist'] = 'ape artist'\nt.save(sys.argv[1])",
                               path})
             .status == 0;
}

// mutagen's ID3 writer with ID3v1: the ID3v2 tag it finds and a new ID3v1 tag at the end.
bool AddId3v1Tag(const std::string& path) {
  return kt_test::RunCaptured({"/usr/bin/python3", "-c",
                               "import sys, mutagen.id3\nt = mutagen.id3.ID3(sys.argv[1])\n"
                               "t.add(mutagen.id3.TIT2(encoding=3, text='id3 title'))\nt.save(sys.argv[1], v1=2)",
                               path})
             .status == 0;
}

// Audio, an APEv2 tag, a Lyrics3v2 tag and an ID3v1 tag, in that order: mutagen's APEv2 first
// (it appends), then the lyrics, then the ID3v1 tag by the second tagger.
std::string TagTail(const std::string& mp3, const std::string& path, bool id3v1ByMutagen) {
  kt_test::WriteFile(path, kt_test::ReadFile(mp3));
  if (!AddApeTag(path)) return std::string();
  const Bytes withApe = kt_test::ReadFile(path);
  const Bytes id3v1 = kt_test::Id3v1Tag("v1 title", "v1 artist", "v1 album", "2024", "v1", 12);
  kt_test::WriteFile(path, Concat({withApe, Lyrics3v2Tag("la la la\r\nla"), id3v1ByMutagen ? Bytes() : id3v1}));
  if (id3v1ByMutagen && !AddId3v1Tag(path)) return std::string();
  return path;
}

// A copy of an ffmpeg MP3 without its Xing frame: the frame after its ID3v2 tag cut out.
std::string WithoutHeaderFrame(const std::string& mp3, const std::string& path) {
  const Bytes bytes = kt_test::ReadFile(mp3);
  const size_t start = kt_test::Id3v2Bytes(bytes);
  if (start == 0) return std::string();
  const size_t length = FrameLengthOf(DecodeHeaderBytes(bytes.data() + start));
  if (length == 0 || HeaderFrameKindOf(bytes.data() + start, length) == HeaderFrameKind::Audio) return std::string();
  kt_test::WriteFile(path, Concat({kt_test::Slice(bytes, 0, start), kt_test::Slice(bytes, start + length, bytes.size())}));
  return path;
}

struct RealFile {
  const char* name;
  // Makes the file in folder; empty when a tool is missing.
  std::function<std::string(const kt_test::TempDir& folder)> make;
  bool riff = false;
};
void PrintTo(const RealFile& file, std::ostream* os) { *os << file.name; }

std::vector<RealFile> RealFiles() {
  using kt_test::Signal;
  return {
      {"lame_V2_without_header", [](const kt_test::TempDir&) {
         return kt_test::LameMp3({"-V", "2", "-t"}, 44100, kSeconds, Signal::ToneWithNoiseBursts);
       }},
      {"lame_V6_mono_without_header", [](const kt_test::TempDir&) {
         return kt_test::LameMp3({"-V", "6", "-t", "-m", "m"}, 44100, kSeconds, Signal::ToneWithNoiseBursts);
       }},
      {"lame_mpeg2_V5_without_header", [](const kt_test::TempDir&) {
         return kt_test::LameMp3({"-V", "5", "-t"}, 22050, kSeconds, Signal::ToneWithNoiseBursts);
       }},
      {"lame_mpeg2_V5", [](const kt_test::TempDir&) {
         return kt_test::LameMp3({"-V", "5"}, 22050, kSeconds, Signal::ToneWithNoiseBursts);
       }},
      {"lame_mpeg25_V5_without_header", [](const kt_test::TempDir&) {
         return kt_test::LameMp3({"-V", "5", "-t"}, 11025, kSeconds, Signal::ToneWithNoiseBursts);
       }},
      {"ffmpeg_vbr_with_its_header_removed", [](const kt_test::TempDir& folder) {
         const std::string mp3 = kt_test::FfmpegMp3(kSeconds, {"-q:a", "2"}, 2);
         return mp3.empty() ? mp3 : WithoutHeaderFrame(mp3, folder / "ffmpeg_without_xing.mp3");
       }},
      {"ffmpeg_wave_wrapped_cbr", [](const kt_test::TempDir&) {
         return kt_test::FfmpegMp3(kSeconds, {"-b:a", "128k"}, 1, "wav");
       }, true},
      {"ffmpeg_wave_wrapped_stereo_96k", [](const kt_test::TempDir&) {
         return kt_test::FfmpegMp3(7.3, {"-b:a", "96k"}, 2, "wav");
       }, true},
      {"lame_cbr_with_ape_lyrics3_and_id3v1", [](const kt_test::TempDir& folder) {
         const std::string mp3 = kt_test::LameMp3({"-b", "128"}, 44100, kSeconds, Signal::ToneWithNoiseBursts);
         return mp3.empty() ? mp3 : TagTail(mp3, folder / "lame_tagged.mp3", false);
       }},
      {"ffmpeg_with_id3v2_ape_lyrics3_and_id3v1", [](const kt_test::TempDir& folder) {
         const std::string mp3 = kt_test::FfmpegMp3(kSeconds, {"-b:a", "160k"}, 2);
         return mp3.empty() ? mp3 : TagTail(mp3, folder / "ffmpeg_tagged.mp3", true);
       }},
  };
}

class EncodedFileTest : public testing::TestWithParam<RealFile> {
 protected:
  EncodedFileTest() : m_config("XDG_CONFIG_HOME", m_configDir.path()) {}
  void SetUp() override {
    for (const char* tool : {"lame", "ffmpeg", "ffprobe"}) {
      if (!IsStartableProgram(tool)) GTEST_SKIP() << tool << " missing";
    }
    if (!HasMutagen()) GTEST_SKIP() << "mutagen missing";
    m_cli = kt_test::CopyCliInto(m_bin.path());
    m_file = GetParam().make(m_work);
    ASSERT_FALSE(m_file.empty()) << GetParam().name << ": could not be made";
  }
  kt_test::CommandOutput Run(const char* command, std::vector<std::string> args) {
    args.insert(args.begin(), {m_cli, command});
    return kt_test::RunCaptured(args);
  }

  kt_test::TempDir m_bin;
  kt_test::TempDir m_work;
  kt_test::TempDir m_configDir;
  kt_test::EnvScope m_config;
  std::string m_cli;
  std::string m_file;
};

TEST_P(EncodedFileTest, InfoIsWithinOneFrameOfTheDecodedLengthAndTwoKbitOfTheFramesRate) {
  const kt_test::CommandOutput run = Run("info", {m_file});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  auto fields = Fields(run.out);
  const double decoded = kt_test::DecodedSeconds(m_file);
  ASSERT_GT(decoded, 0.0);
  const long rate = kt_test::ProbeStream(m_file, "sample_rate");
  ASSERT_EQ(fields["sample_rate"], std::to_string(rate));
  // Whole seconds, rounded down: those of the decoded length give or take one frame.
  const double frame = (rate < 32000 ? 576.0 : 1152.0) / static_cast<double>(rate);
  const double duration = std::stod(fields["duration"]);
  EXPECT_GE(duration, std::floor(decoded - frame)) << "decoded " << decoded << " s";
  EXPECT_LE(duration, std::floor(decoded + frame)) << "decoded " << decoded << " s";
  // The rate of the audio frames ffprobe reads (its packets: a header frame is none).
  const std::vector<uint64_t> sizes = kt_test::ProbePackets(m_file, "size");
  const double average = static_cast<double>(std::accumulate(sizes.begin(), sizes.end(), uint64_t{0})) * 8 / decoded / 1000;
  EXPECT_LE(std::fabs(std::stod(fields["bitrate"]) - average), 2.0) << "the frames' average " << average << " kbit/s";
}

TEST_P(EncodedFileTest, EverySavedEditAnnouncesItsDecodedLength) {
  const std::vector<std::vector<std::string>> edits = {
      {"select=0.3:0.3", "remove-before"},
      {"select=0.6:0.6", "remove-after"},
      {"select=0.2:0.7", "extract"},
      {"select=0.2:0.5", "cut"},
      {"select=0.1:0.3", "copy", "select=0.8:0.8", "paste"},
  };
  const Bytes source = kt_test::ReadFile(m_file);
  auto layout = Fields(Run("info", {m_file}).out);
  const size_t tail = source.size() - std::stoul(layout["data_offset"]) - std::stoul(layout["data_length"]);
  for (size_t i = 0; i < edits.size(); ++i) {
    std::vector<std::string> steps = edits[i];
    const std::string saved = m_work / ("saved" + std::to_string(i) + ".mp3");
    steps.insert(steps.begin(), m_file);
    steps.push_back("save=" + saved);
    const std::string script = std::accumulate(edits[i].begin(), edits[i].end(), std::string(),
                                               [](std::string text, const std::string& step) { return text + step + " "; });
    const kt_test::CommandOutput run = Run("edit", steps);
    ASSERT_EQ(run.status, 0) << script << run.err;
    const double decoded = kt_test::DecodedSeconds(saved);
    ASSERT_GT(decoded, 0.0) << script;
    EXPECT_NEAR(kt_test::AnnouncedSeconds(saved), decoded, 0.1) << script << ": ffprobe";
    const Bytes bytes = kt_test::ReadFile(saved);
    if (GetParam().riff) {
      // mutagen reads WAVE files as PCM: the sizes are checked instead.
      ASSERT_GE(bytes.size(), 12u) << script;
      EXPECT_EQ(kt_test::LittleEndian32At(bytes, 4), bytes.size() - 8) << script << ": RIFF size";
      const size_t dataOffset = std::stoul(layout["data_offset"]);
      EXPECT_EQ(kt_test::LittleEndian32At(bytes, dataOffset - 4), bytes.size() - dataOffset) << script << ": data chunk size";
      const char kFact[] = "fact";
      const auto fact = std::search(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(dataOffset), kFact, kFact + 4);
      ASSERT_NE(fact, bytes.begin() + static_cast<std::ptrdiff_t>(dataOffset)) << script << ": ffmpeg writes a fact chunk";
      EXPECT_EQ(kt_test::LittleEndian32At(bytes, static_cast<size_t>(fact - bytes.begin()) + 8),
                kt_test::ProbePackets(saved, "size").size() * 1152)
          << script << ": the fact chunk's samples";
      EXPECT_NE(bytes.size(), source.size()) << script;
    } else {
      EXPECT_NEAR(kt_test::MutagenSeconds(saved), decoded, 0.1) << script << ": mutagen";
    }
    // Tags after the audio stay, whole, at the end.
    if (!GetParam().riff) {
      EXPECT_TRUE(std::equal(source.end() - static_cast<std::ptrdiff_t>(tail), source.end(),
                             bytes.end() - static_cast<std::ptrdiff_t>(tail)))
          << script << ": the tail tags";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Encoders, EncodedFileTest, testing::ValuesIn(RealFiles()),
                         [](const testing::TestParamInfo<RealFile>& param_info) { return std::string(param_info.param.name); });

// The tags a tagger put after the audio are no audio: the data ends before the APEv2 tag.
TEST(RealTagTailTest, ApeAndLyrics3v2BeforeId3v1EndTheData) {
  if (!IsStartableProgram("lame") || !HasMutagen()) GTEST_SKIP() << "lame or mutagen missing";
  kt_test::TempDir folder;
  const std::string mp3 = kt_test::LameMp3({"-b", "128"}, 44100, 2.0);
  ASSERT_FALSE(mp3.empty());
  const std::string tagged = TagTail(mp3, folder / "tagged.mp3", false);
  ASSERT_FALSE(tagged.empty());
  kt_test::TempDir bin;
  const std::string cli = kt_test::CopyCliInto(bin.path());
  const kt_test::CommandOutput run = kt_test::RunCaptured({cli, "info", tagged});
  ASSERT_EQ(run.status, 0) << run.err;
  auto fields = Fields(run.out);
  EXPECT_EQ(fields["data_offset"], "0");
  EXPECT_EQ(fields["data_length"], std::to_string(kt_test::ReadFile(mp3).size())) << "the audio alone";
  EXPECT_EQ(fields["title"], "v1 title");
}

// Files that hold no MPEG audio open with empty data and say why once; the driver goes on.
struct NotMpeg {
  const char* name;
  std::function<std::string(const kt_test::TempDir& folder)> make;
  const char* reason;
};
void PrintTo(const NotMpeg& file, std::ostream* os) { *os << file.name; }

class NotMpegTest : public testing::TestWithParam<NotMpeg> {};

TEST_P(NotMpegTest, OpensEmptyAndSaysWhyOnce) {
  if (!IsStartableProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  kt_test::TempDir folder;
  kt_test::TempDir config;
  kt_test::EnvScope configHome("XDG_CONFIG_HOME", config.path());
  const std::string file = GetParam().make(folder);
  ASSERT_FALSE(file.empty());
  kt_test::TempDir bin;
  const std::string cli = kt_test::CopyCliInto(bin.path());
  const kt_test::CommandOutput info = kt_test::RunCaptured({cli, "info", file});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.err, "kelvane_tezusdi-cli: " + file + ": " + GetParam().reason + "\n");
  auto fields = Fields(info.out);
  EXPECT_EQ(fields["data_bytes"], "0");
  EXPECT_EQ(fields["duration"], "0");
  EXPECT_EQ(fields["bitrate"], "0");
  EXPECT_EQ(fields["sync"], "none");

  // The editor goes on with the empty data; saved as it is, the file comes back byte for byte.
  const std::string saved = folder / "saved.mp3";
  const kt_test::CommandOutput edit = kt_test::RunCaptured({cli, "edit", file, "state", "save=" + saved});
  EXPECT_EQ(edit.status, 0) << edit.err;
  EXPECT_NE(edit.err.find(GetParam().reason), std::string::npos) << edit.err;
  EXPECT_EQ(edit.err.find(GetParam().reason), edit.err.rfind(GetParam().reason)) << "said once: " << edit.err;
  EXPECT_NE(edit.out.find("data_bytes=0\n"), std::string::npos) << edit.out;
  EXPECT_EQ(kt_test::ReadFile(saved), kt_test::ReadFile(file));

  // Opened by a step: the step did what it names, so what it said is a notice and the run goes on.
  const std::string song = folder / "song.mp3";
  kt_test::WriteFile(song, kt_test::FrameStream(10, 418));
  const kt_test::CommandOutput opened = kt_test::RunCaptured({cli, "edit", song, "open=" + file, "state"});
  EXPECT_EQ(opened.status, 0) << opened.err;
  EXPECT_EQ(opened.err, "kelvane_tezusdi-cli: " + file + ": " + GetParam().reason + "\n");
  EXPECT_NE(opened.out.find("data_bytes=0\n"), std::string::npos) << opened.out;
}

INSTANTIATE_TEST_SUITE_P(
    Files, NotMpegTest,
    testing::Values(NotMpeg{"pcm_wave",
                            [](const kt_test::TempDir&) { return kt_test::FfmpegMp3(2.0, {"-c:a", "pcm_s16le"}, 1, "wav"); },
                            "a WAVE file of another format than MPEG audio: the file opens with no audio data"},
                    NotMpeg{"text_named_mp3",
                            [](const kt_test::TempDir& folder) {
                              kt_test::WriteFile(folder / "notes.mp3", {'h', 'e', 'l', 'l', 'o', '\n'});
                              return folder / "notes.mp3";
                            },
                            "no MPEG audio frame was found: the file opens with no audio data"}),
    [](const testing::TestParamInfo<NotMpeg>& param_info) { return std::string(param_info.param.name); });

}  // namespace
