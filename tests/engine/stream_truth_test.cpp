// What a stream is, told from its frames and wrapping: frame starts that agree with the stream,
// the first frame far after a tag, Lyrics3 tails, WAVE formats, the sizes a saved RIFF file gets
// and the Xing frame made for VBR data that has none.
#include <gtest/gtest.h>

#include <thread>

#include "engine/frame_sync.h"
#include "engine/frame_walk.h"
#include "engine/length_header.h"
#include "engine/mpeg_work_file.h"
#include "engine/stream_layout.h"
#include "framework/message_catalogue.h"
#include "framework/file.h"
#include "framework/replace_file.h"
#include "support/case_names.h"
#include "support/test_files.h"
#include "support/work_data.h"
#include "support/outcomes.h"

using kt_test::Bytes;
using kt_test::Concat;

namespace {

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// An MPEG-2.5 Layer III header: 32 kbit/s at 8000 Hz, 288-byte frames.
const Bytes kMpeg25 = {0xFF, 0xE3, 0x48, 0xC4};
const Bytes kTag = kt_test::Id3v1Tag("Title", "Artist", "Album", "1999", "Comment", 17);

class StreamTruthTest : public testing::Test {
 protected:
  std::string Source(const std::string& name, const Bytes& bytes) {
    kt_test::WriteFile(m_sources / name, bytes);
    return m_sources / name;
  }
  StreamLayout LayoutOf(const Bytes& bytes) {
    const std::string path = Source("layout.mp3", bytes);
    CFile file;
    EXPECT_TRUE(file.Open(path, CFile::modeRead));
    return DetectLayout(file);
  }
  // What the parts a save takes write on a thread of their own, as the window writes them.
  Bytes SavedOnAnotherThread() {
    CMpegWorkFile::SaveParts parts;
    EXPECT_TRUE(kt_test::Done(m_work.TakeSaveParts(parts)));
    Outcome written = Failure("not run");
    std::thread worker([&] {
      written = ReplaceFile(m_sources / "thread.out",
                            [&](CFile& target) { return CMpegWorkFile::WriteSaveParts(parts, target); });
    });
    worker.join();
    EXPECT_TRUE(kt_test::Done(written));
    return kt_test::ReadFile(m_sources / "thread.out");
  }
  kt_test::ProgramDirScope m_program;
  kt_test::TempDir m_sources;
  CMpegWorkFile m_work;
};

// A 0xFF that ends one frame before the next one's FF E3 reads as an MPEG-1 Layer I header one
// byte early, whose frame reaches past the data's end: it is no frame start of this stream.
TEST_F(StreamTruthTest, AFrameStartMustAgreeWithTheStream) {
  Bytes data = kt_test::FrameStream(3, 288, kMpeg25);
  data[575] = 0xFF;
  ASSERT_EQ(m_work.Open(Source("mpeg25.mp3", data)), 1);
  EXPECT_EQ(m_work.DataStreamKind(), StreamKindOf(kMpeg25.data()));
  CFile view;
  ASSERT_EQ(m_work.OpenDataFile(view), 1);
  uint32_t any = 570, agreeing = 570;
  ASSERT_EQ(FindSync(view, any), 1);
  EXPECT_EQ(any, 575u) << "any header that the data's end confirms";
  ASSERT_EQ(FindSync(view, agreeing, m_work.DataStreamKind()), 1);
  EXPECT_EQ(agreeing, 576u) << "the frame of the stream's version, layer and sampling rate";
  uint32_t cut = 570;
  SnapToCutPoint(view, cut, m_work.DataStreamKind());
  EXPECT_EQ(cut, 576u);
}

struct FirstFrameCase {
  const char* name;
  Bytes data;
  uint32_t firstFrame;  // in the data; kNoPosition: none, the data opens empty
};
void PrintTo(const FirstFrameCase& c, std::ostream* os) { *os << c.name; }

class FirstFrameTest : public StreamTruthTest, public testing::WithParamInterface<FirstFrameCase> {};

TEST_P(FirstFrameTest, OpenFindsTheFirstFrameBeyondTheWindow) {
  const FirstFrameCase& c = GetParam();
  const Bytes source = Concat({kt_test::Id3v2Tag(100), c.data, kTag});
  ASSERT_EQ(m_work.Open(Source("late.mp3", source)), 1) << c.name;
  EXPECT_EQ(m_work.FirstFrameOffset(), c.firstFrame) << c.name;
  if (c.firstFrame == kNoPosition) {
    EXPECT_EQ(m_work.GetOpenNotice(), reason::kNoMpegAudio) << c.name;
    EXPECT_EQ(m_work.CurrentDataBytes(), 0u) << c.name;
    EXPECT_EQ(m_work.m_duration, 0u) << c.name;
    EXPECT_EQ(m_work.m_bitrate, 0u) << c.name;
  } else {
    EXPECT_EQ(m_work.GetOpenNotice(), "") << c.name;
    EXPECT_EQ(kt_test::DataBytesOf(m_work), c.data) << c.name;
    EXPECT_EQ(m_work.m_bitrate, 128u) << c.name;
    EXPECT_EQ(m_work.m_sampleRate, 44100u) << c.name;
  }
  // Saved unedited, the file comes back as it was, frames or none.
  ASSERT_EQ(m_work.Save(m_sources / "saved.mp3"), 1) << c.name;
  EXPECT_EQ(kt_test::ReadFile(m_sources / "saved.mp3"), source) << c.name;
}

// Two frames that agree, then something else: not enough to count beyond the window.
Bytes TwoFramesAndJunk() {
  Bytes out = kt_test::FrameStream(2, 417);
  out.insert(out.end(), {0xFF, 0xFB, 0x90});
  out.resize(out.size() + 500, 0x00);
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirstFrameTest,
    testing::Values(
        FirstFrameCase{"padding_of_3951_bytes", Concat({Bytes(3951, 0x00), kt_test::FrameStream(8, 417)}), 3951},
        FirstFrameCase{"a_second_id3v2_tag", Concat({kt_test::Id3v2Tag(2990), kt_test::FrameStream(8, 417)}), 3000},
        FirstFrameCase{"a_second_id3v2_tag_of_2_mib", Concat({kt_test::Id3v2Tag(2u << 20), kt_test::FrameStream(8, 417)}),
                       (2u << 20) + 10},
        FirstFrameCase{"a_second_id3v2_tag_then_padding",
                       Concat({kt_test::Id3v2Tag(90), Bytes(2000, 0x00), kt_test::FrameStream(8, 417)}), 2100},
        FirstFrameCase{"two_agreeing_frames_are_not_enough",
                       Concat({Bytes(1500, 0x00), TwoFramesAndJunk(), kt_test::FrameStream(8, 417)}),
                       static_cast<uint32_t>(1500 + TwoFramesAndJunk().size())},
        FirstFrameCase{"beyond_one_mebibyte_is_none",
                       Concat({Bytes((1u << 20) + 2000, 0x00), kt_test::FrameStream(8, 417)}), kNoPosition},
        FirstFrameCase{"no_frame_at_all", Bytes(5000, 0x00), kNoPosition}),
    kt_test::CaseName());

TEST_F(StreamTruthTest, DataWithoutAFrameStartHasNoDurationNorBitRate) {
  ASSERT_EQ(m_work.Open(Source("cbr.mp3", kt_test::FrameStream(200, 417))), 1);
  ASSERT_EQ(m_work.m_duration, 5u);
  CFile view;
  ASSERT_EQ(m_work.OpenDataFile(view), 1);
  // All of it cut: no frame start is left.
  m_work.ReplaceData(view.PiecesOf(0, 0));
  EXPECT_EQ(m_work.CurrentDataBytes(), 0u);
  EXPECT_EQ(m_work.m_duration, 0u);
  EXPECT_EQ(m_work.m_bitrate, 0u);
  EXPECT_EQ(m_work.m_sampleRate, 44100u) << "the sampling rate may stay";
  EXPECT_EQ(m_work.FirstFrameOffset(), kNoPosition);
}

// Frames of two bit rates and no header frame: VBR, timed by its frames; one rate: CBR.
TEST_F(StreamTruthTest, DifferingBitRatesWithoutAHeaderFrameMakeAStreamVbr) {
  const Bytes at128 = kt_test::FrameStream(1, 417);
  const Bytes at320 = kt_test::FrameStream(1, 1044, {0xFF, 0xFB, 0xE0, 0x64});
  Bytes vbr;
  for (int i = 0; i < 300; ++i) vbr = Concat({vbr, i % 3 == 2 ? at320 : at128});
  ASSERT_EQ(m_work.Open(Source("vbr.mp3", vbr)), 1);
  EXPECT_TRUE(m_work.m_vbr);
  // 300 frames: 300 × 1152 / 44100 = 7.84 s; (200 × 417 + 100 × 1044) × 8 / 7.84 s = 191.6 kbit/s.
  EXPECT_EQ(m_work.m_duration, 7u);
  EXPECT_EQ(m_work.m_bitrate, 192u);
  // Edited, it saves with a Xing frame made for it, also where the save's writing runs on a
  // thread of its own.
  CFile view;
  ASSERT_EQ(m_work.OpenDataFile(view), 1);
  m_work.AdoptData(view.PiecesOf(0, 150 * 417 + 75 * 1044));  // the first 225 frames
  view.Close();
  ASSERT_EQ(m_work.Save(m_sources / "edited.mp3"), 1);
  const Bytes edited = kt_test::ReadFile(m_sources / "edited.mp3");
  ASSERT_GT(edited.size(), 4u);
  EXPECT_EQ(HeaderFrameKindOf(edited.data(), edited.size()), HeaderFrameKind::Xing);
  EXPECT_EQ(SavedOnAnotherThread(), edited);
  ASSERT_EQ(m_work.Open(Source("cbr.mp3", kt_test::FrameStream(300, 417))), 1);
  EXPECT_FALSE(m_work.m_vbr);
}

struct TailCase {
  const char* name;
  Bytes source;
  uint32_t dataLength;
};
void PrintTo(const TailCase& c, std::ostream* os) { *os << c.name; }

// "LYRICSBEGIN", an IND and a LYR field, the size in 6 digits, "LYRICS200".
Bytes Lyrics3v2(const std::string& lyrics, int sizeDelta = 0) {
  std::string tag = "LYRICSBEGININD0000211LYR" + std::string(5 - std::to_string(lyrics.size()).size(), '0') +
                    std::to_string(lyrics.size()) + lyrics;
  const std::string size = std::to_string(tag.size() + static_cast<size_t>(sizeDelta));
  return Text(tag + std::string(6 - size.size(), '0') + size + "LYRICS200");
}
Bytes Lyrics3v1(const std::string& lyrics) { return Text("LYRICSBEGIN" + lyrics + "LYRICSEND"); }
Bytes ApeTag() {
  // An APEv2 footer alone: "APETAGEX", version 2000, size 32, no items, no header.
  return Concat({Text("APETAGEX"), Le32(2000), Le32(32), Le32(0), Le32(0), Bytes(8, 0x00)});
}

const Bytes kAudio = kt_test::FrameStream(10, 417);

class TailTest : public StreamTruthTest, public testing::WithParamInterface<TailCase> {};

TEST_P(TailTest, TagsAfterTheAudioEndTheData) {
  const TailCase& c = GetParam();
  const StreamLayout layout = LayoutOf(c.source);
  EXPECT_EQ(layout.dataOffset, 0u) << c.name;
  EXPECT_EQ(layout.dataLength, c.dataLength) << c.name;
  // An edit keeps them: remove after the middle, and the tail is all there behind the audio.
  ASSERT_EQ(m_work.Open(Source("tagged.mp3", c.source)), 1) << c.name;
  CFile view;
  ASSERT_EQ(m_work.OpenDataFile(view), 1);
  m_work.AdoptData(view.PiecesOf(0, 5 * 417));
  view.Close();
  ASSERT_EQ(m_work.Save(m_sources / "saved.mp3"), 1) << c.name;
  EXPECT_EQ(kt_test::ReadFile(m_sources / "saved.mp3"),
            Concat({kt_test::Slice(kAudio, 0, 5 * 417), kt_test::Slice(c.source, c.dataLength, c.source.size())}))
      << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TailTest,
    testing::Values(
        TailCase{"lyrics3v2_before_id3v1", Concat({kAudio, Lyrics3v2("la la"), kTag}), 4170},
        TailCase{"ape_then_lyrics3v2_before_id3v1", Concat({kAudio, ApeTag(), Lyrics3v2("la la"), kTag}), 4170},
        TailCase{"lyrics3v2_then_ape_before_id3v1", Concat({kAudio, Lyrics3v2("la la"), ApeTag(), kTag}), 4170},
        TailCase{"lyrics3v1_before_id3v1", Concat({kAudio, Lyrics3v1("la la\r\nla"), kTag}), 4170},
        TailCase{"lyrics3v1_with_ape_before_it", Concat({kAudio, ApeTag(), Lyrics3v1("la"), kTag}), 4170},
        // Without an ID3v1 tag a Lyrics3 tag is none (it lives only before one).
        TailCase{"lyrics3v2_without_id3v1_stays", Concat({kAudio, Lyrics3v2("la la")}),
                 static_cast<uint32_t>(4170 + Lyrics3v2("la la").size())},
        TailCase{"lyrics3v2_whose_size_misses_its_start_stays", Concat({kAudio, Lyrics3v2("la la", 1), kTag}),
                 static_cast<uint32_t>(4170 + Lyrics3v2("la la").size())}),
    kt_test::CaseName());

// A RIFF WAVE file: "fmt " of the given format, a "fact" chunk, then "data" (odd sizes padded).
Bytes Wave(uint16_t format, const Bytes& data, const Bytes& after = {}) {
  // Format, one channel, then rates and sizes that nothing here reads.
  const Bytes fmt = Concat({{static_cast<uint8_t>(format), static_cast<uint8_t>(format >> 8), 1, 0}, Bytes(12, 0x01)});
  Bytes body = Concat({Text("WAVE"), Text("fmt "), Le32(16), fmt, Text("fact"), Le32(4), Le32(123456),
                       Text("data"), Le32(static_cast<uint32_t>(data.size())), data,
                       data.size() % 2 ? Bytes{0x00} : Bytes(), after});
  return Concat({Text("RIFF"), Le32(static_cast<uint32_t>(body.size())), body});
}
constexpr uint32_t kWaveDataOffset = 12 + 24 + 12 + 8;

TEST_F(StreamTruthTest, AWaveFileOfAnotherFormatHasNoMpegData) {
  const Bytes pcm = Wave(1, kAudio);  // a PCM file whose samples happen to look like frames
  ASSERT_EQ(m_work.Open(Source("pcm.wav", pcm)), 1);
  EXPECT_EQ(m_work.GetOpenNotice(), reason::kOtherWaveFormat);
  EXPECT_EQ(m_work.CurrentDataBytes(), 0u);
  EXPECT_EQ(m_work.m_bitrate, 0u);
  ASSERT_EQ(m_work.Save(m_sources / "saved.wav"), 1);
  EXPECT_EQ(kt_test::ReadFile(m_sources / "saved.wav"), pcm);
  for (const uint16_t format : {uint16_t{0x50}, uint16_t{0x55}}) {
    // A file of its own: the last one stays leased to the work file until it opens another.
    ASSERT_EQ(m_work.Open(Source("mpeg" + std::to_string(format) + ".wav", Wave(format, kAudio))), 1);
    EXPECT_EQ(m_work.GetOpenNotice(), "") << format;
    EXPECT_EQ(m_work.CurrentDataBytes(), kAudio.size()) << format;
  }
  // MP3 in name only: no frame in the chunk. Something imported into the empty data saves after the
  // chunk's bytes, which keep their sizes.
  const Bytes noFrames = Wave(0x55, Bytes(300, 0x00));
  ASSERT_EQ(m_work.Open(Source("empty.wav", noFrames)), 1);
  EXPECT_EQ(m_work.GetOpenNotice(), reason::kNoMpegAudio);
  {
    CFile imported;
    const std::string path = Source("imported.mp3", kAudio);
    ASSERT_TRUE(imported.Open(path, CFile::modeRead));
    m_work.ReplaceData(imported.PiecesOf(0, imported.GetLength()));
  }
  ASSERT_EQ(m_work.Save(m_sources / "imported.wav"), 1);
  EXPECT_EQ(kt_test::ReadFile(m_sources / "imported.wav"), Concat({noFrames, kAudio}));
  const Bytes extensible = Wave(0xFFFE, kAudio);
  EXPECT_FALSE(LayoutOf(extensible).otherRiffFormat) << "a fmt chunk too short for its subformat is taken for MPEG";
}

struct RiffSaveCase {
  const char* name;
  uint32_t keptFrames;  // of the source's 9, from the start
};
void PrintTo(const RiffSaveCase& c, std::ostream* os) { *os << c.name; }

class RiffSaveTest : public StreamTruthTest, public testing::WithParamInterface<RiffSaveCase> {};

TEST_P(RiffSaveTest, TheSavedSizesFitTheSavedAudio) {
  const RiffSaveCase& c = GetParam();
  const Bytes odd = kt_test::FrameStream(9, 417);  // an odd data chunk: its pad byte follows
  const Bytes source = Wave(0x55, odd);
  ASSERT_EQ(m_work.Open(Source("song.wav", source)), 1);
  ASSERT_EQ(m_work.Save(m_sources / "unedited.wav"), 1);
  EXPECT_EQ(kt_test::ReadFile(m_sources / "unedited.wav"), source) << "unedited: byte for byte";
  CFile view;
  ASSERT_EQ(m_work.OpenDataFile(view), 1);
  m_work.AdoptData(view.PiecesOf(0, c.keptFrames * 417));
  view.Close();
  ASSERT_EQ(m_work.Save(m_sources / "saved.wav"), 1);
  const Bytes saved = kt_test::ReadFile(m_sources / "saved.wav");
  const size_t dataBytes = c.keptFrames * 417;
  ASSERT_EQ(saved.size(), kWaveDataOffset + dataBytes) << c.name << ": the data chunk ends the file, unpadded";
  EXPECT_EQ(kt_test::LittleEndian32At(saved, 4), saved.size() - 8) << c.name;
  EXPECT_EQ(kt_test::LittleEndian32At(saved, kWaveDataOffset - 4), dataBytes) << c.name;
  EXPECT_EQ(kt_test::LittleEndian32At(saved, 12 + 24 + 8), c.keptFrames * 1152) << c.name << ": the fact chunk's samples";
  EXPECT_EQ(kt_test::Slice(saved, kWaveDataOffset, saved.size()), kt_test::Slice(odd, 0, dataBytes)) << c.name;
  EXPECT_EQ(SavedOnAnotherThread(), saved) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, RiffSaveTest,
                         testing::Values(RiffSaveCase{"even", 4}, RiffSaveCase{"odd", 3},
                                         RiffSaveCase{"all_of_it", 9}),
                         kt_test::CaseName());

struct XingCase {
  const char* name;
  Bytes audioHeader;
  uint32_t length;  // of the smallest frame that holds the tag, frames, bytes and seek table
};
void PrintTo(const XingCase& c, std::ostream* os) { *os << c.name; }

class MadeXingFrameTest : public testing::TestWithParam<XingCase> {};

TEST_P(MadeXingFrameTest, IsTheSmallestXingFrameOfTheStreamsKind) {
  const XingCase& c = GetParam();
  const std::vector<uint8_t> frame = MakeXingFrame(c.audioHeader.data());
  ASSERT_EQ(frame.size(), c.length) << c.name;
  const MpegFrameHeader made = DecodeHeaderBytes(frame.data());
  const MpegFrameHeader audio = DecodeHeaderBytes(c.audioHeader.data());
  EXPECT_EQ(StreamKindOf(frame.data()), StreamKindOf(c.audioHeader.data())) << c.name;
  EXPECT_EQ(made.mode, audio.mode) << c.name;
  EXPECT_EQ(made.protection_bit, 1) << c.name << ": no CRC";
  EXPECT_EQ(made.padding_bit, 0) << c.name;
  EXPECT_EQ(FrameLengthOf(made), frame.size()) << c.name;
  EXPECT_EQ(HeaderFrameKindOf(frame.data(), frame.size()), HeaderFrameKind::Xing) << c.name << ": not Info";
  const LengthHeader header = ReadLengthHeader(frame.data(), frame.size());
  EXPECT_TRUE(header.hasFrames && header.hasBytes && header.hasSeekTable) << c.name;
  EXPECT_FALSE(header.hasLame) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MadeXingFrameTest,
    testing::Values(XingCase{"mpeg1_joint_stereo_44100", {0xFF, 0xFB, 0x90, 0x64}, 156},  // 48 kbit/s
                    XingCase{"mpeg1_mono_with_crc_48000", {0xFF, 0xFA, 0xB4, 0xC4}, 144},  // 48 kbit/s
                    XingCase{"mpeg2_stereo_22050", {0xFF, 0xF3, 0x90, 0x44}, 156},         // 48 kbit/s
                    XingCase{"mpeg25_mono_8000", {0xFF, 0xE3, 0x48, 0xC4}, 144}),          // 16 kbit/s
    kt_test::CaseName());

TEST(MadeXingFrame, OnlyLayerIIIHasOne) {
  const uint8_t layerII[4] = {0xFF, 0xFD, 0x90, 0x64};
  EXPECT_TRUE(MakeXingFrame(layerII).empty());
}

}  // namespace
