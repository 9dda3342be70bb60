// split of the driver: tracks cut from real encoder output at frame starts, with true header
// frames, gapless encoder values and the source's tags; bad times and names refused clearly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevector.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>

#include "engine/frame_walk.h"
#include "engine/length_header.h"
#include "engine/stream_layout.h"
#include "framework/file.h"
#include "support/case_names.h"
#include "support/cli_runner.h"
#include "support/decoders.h"
#include "support/env_scope.h"
#include "support/test_files.h"

using kt_test::Bytes;
using kt_test::Slice;
namespace fs = std::filesystem;

namespace {

// The audio frames of a file's data, one after another: header frames, tags and wrapping left out.
// first gets the data's first frame, header frame or not.
Bytes AudioFramesOf(const std::string& path, Bytes* first = nullptr) {
  CFile file;
  if (!file.Open(path, CFile::modeRead)) return Bytes();
  // The announced data may claim more bytes than the file holds, so its end is capped at the
  // file's length before the walk starts.
  const StreamLayout layout = DetectLayout(file);
  const uint64_t end = std::min<uint64_t>(file.GetLength(), uint64_t{layout.dataOffset} + layout.dataLength);
  std::vector<WalkedFrame> frames;
  FrameWalk walk(file, layout.dataOffset, end);
  // The walk is finished before any frame is read: the Seek and Read below move the position of
  // the same file the walk uses.
  for (WalkedFrame frame; walk.Next(frame);) frames.push_back(frame);
  Bytes audio;
  for (size_t i = 0; i < frames.size(); ++i) {
    // Round brackets make a buffer of that many zero bytes; braces would make a vector holding
    // that one number.
    Bytes bytes(frames[i].bytes);
    file.Seek(static_cast<int64_t>(frames[i].offset), CFile::begin);
    // A short read shrinks the buffer to what was really read, so zeros never stand in for audio
    // in the comparisons.
    bytes.resize(file.Read(bytes.data(), bytes.size()));
    // Set only when the walk found a frame. With none, first stays as the caller passed it, so
    // callers that read its header depend on the data having at least one frame.
    if (i == 0 && first) *first = bytes;
    if (frames[i].kind == HeaderFrameKind::Audio) audio.insert(audio.end(), bytes.begin(), bytes.end());
  }
  return audio;
}

// mpg123's complaints while decoding the whole file, one a line.
std::vector<std::string> Mpg123Complaints(const std::string& path) {
  // With -t mpg123 decodes the whole file and discards the sound; what it has to say is read from
  // standard error.
  const kt_test::CommandOutput run = kt_test::RunCaptured({"mpg123", "-t", path});
  std::vector<std::string> lines;
  std::istringstream text(run.err);
  for (std::string line; std::getline(text, line);) {
    // The lower-case copy serves the search alone, and the line is kept as mpg123 wrote it for the
    // failure message. The lambda takes an unsigned char because tolower is undefined for negative
    // values, which a plain char of a UTF-8 file name can have.
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find("error") != std::string::npos || lower.find("warning") != std::string::npos ||
        lower.find("can't") != std::string::npos) {
      lines.push_back(line);
    }
  }
  // A failing exit counts as a complaint of its own, so a run that ends badly without a matching
  // line is still noticed.
  if (run.status != 0) lines.push_back("mpg123 exited with " + std::to_string(run.status));
  return lines;
}

// A frame's first header as the frame walk decodes it.
MpegFrameHeader HeaderOf(const Bytes& frame) { return DecodeHeaderBytes(frame.data()); }


// Gives each test its own copy of the driver, its own work and output folders and an empty
// configuration folder. Sources go to m_work and tracks to m_out, so a look at m_out shows exactly
// what a split wrote. The test class is made anew for each test, so nothing carries over from one
// to the next.
class SplitFixture : public ::testing::Test {
 protected:
  SplitFixture() : m_config("XDG_CONFIG_HOME", m_configDir.path()) { m_cli = kt_test::CopyCliInto(m_bin.path()); }

  // Runs "split SOURCE ARGUMENTS..." and waits for its output. Each argument stays an element of
  // its own, so names with spaces, "%" signs and even an empty --at value reach the driver
  // unquoted and unchanged.
  kt_test::CommandOutput Split(const std::string& source, std::vector<std::string> arguments) const {
    std::vector<std::string> argv = {m_cli, "split", source};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return kt_test::RunCaptured(argv);
  }
  // The path that the pattern "t-%02n.mp3" gives a track: 1 becomes t-01.mp3. Tests that use
  // another pattern, such as "t-%n.mp3", have to build their names themselves.
  std::string Track(int number) const {
    char name[32];
    std::snprintf(name, sizeof name, "t-%02d.mp3", number);
    return m_out / name;
  }
  // The tests compare this list as a whole with the names they expect, in name order, so a stray
  // or half-written file in the output folder fails them as surely as one that is not there.
  std::vector<std::string> Outputs() const { return kt_test::EntriesBesideProgram(m_out.path()); }

  // The folders are declared before m_config because its initialiser takes the path of
  // m_configDir. Members are destroyed in reverse order, so the environment variable's scope ends
  // before the folder it names goes away.
  kt_test::TempDir m_bin, m_work, m_out, m_configDir;
  kt_test::EnvScope m_config;
  std::string m_cli;
};

// A source as users have them, made at test time.
struct SourceCase {
  std::string name;
  std::function<std::string(const kt_test::TempDir& dir)> make;  // its path; empty when the tool is missing
  // True: each track must begin with a header frame whose counts are checked. False: the track's
  // first frame must be plain audio.
  bool hasHeaderFrame;
  // True: each track must have an ID3v2 tag with the source's title. False: the track must still
  // have some tag, for its number.
  bool hasTags;
};
// GoogleTest calls this to show the parameter in its messages; without it a struct like this is
// printed as raw bytes.
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

// The number "4/9" equals none of the "1/4" to "4/4" the four tracks must get, so a number merely
// carried over from the source is told from a rewritten one. --add-id3v2 makes lame write an ID3v2
// tag next to the ID3v1 tag even where ID3v1 could hold the values.
const std::vector<std::string> kTagArgs = {"--tt", "Split Title", "--ta", "Split Artist", "--tl", "Split Album",
                                           "--ty", "2021", "--tn", "4/9", "--add-id3v2"};

std::vector<std::string> WithTags(std::vector<std::string> args) {
  args.insert(args.end(), kTagArgs.begin(), kTagArgs.end());
  return args;
}

// lame's output with an APEv2 tag put before its ID3v1 tag, as tagging tools add one.
std::string WithApeTag(const std::string& path, const kt_test::TempDir& dir) {
  // An empty path, from an encoder that is not there, is passed on so that the test skips itself
  // instead of failing here.
  if (path.empty()) return path;
  Bytes bytes = kt_test::ReadFile(path);
  TagLib::APE::Tag ape;
  ape.setTitle("Ape Title");
  ape.addValue("TRACK", "4/9");
  const TagLib::ByteVector rendered = ape.render();
  // An ID3v1 tag is the last 128 bytes of a file. Inserting in front of it gives audio, APEv2,
  // ID3v1 in that order; the file must therefore be one that ends in an ID3v1 tag.
  bytes.insert(bytes.end() - 128, rendered.data(), rendered.data() + rendered.size());
  const std::string out = dir / "ape.mp3";
  kt_test::WriteFile(out, bytes);
  return out;
}

// Between them the cases cover constant and variable rates, MPEG-1, 2 and 2.5 (44100, 22050 and
// 11025 Hz), two encoders and a WAVE wrapping. The names matter to the test: "Ape" anywhere in one
// turns on the APEv2 checks, and "Ffmpeg" at the start makes the expected title empty, so renaming
// a case can change what is checked. The encoders run inside each test, not while the table is
// built.
const SourceCase kSources[] = {
    {"LameCbrWithId3v2ApeAndId3v1",
     [](const kt_test::TempDir& dir) { return WithApeTag(kt_test::LameMp3(WithTags({"-b", "128"}), 44100, 12.0), dir); },
     true, true},
    {"LameVbrWithTags", [](const kt_test::TempDir&) { return kt_test::LameMp3(WithTags({"-V", "2"}), 44100, 12.0); },
     true, true},
    {"LameMpeg2", [](const kt_test::TempDir&) { return kt_test::LameMp3(WithTags({"-b", "64"}), 22050, 12.0); }, true,
     true},
    {"LameMpeg25Vbr", [](const kt_test::TempDir&) { return kt_test::LameMp3(WithTags({"-V", "4"}), 11025, 12.0); },
     true, true},
    {"FfmpegStereoVbr", [](const kt_test::TempDir&) { return kt_test::FfmpegMp3(12.0, {"-q:a", "4"}, 2); }, true,
     true},
    // ffmpeg's MP3 in a WAV file (format 0x55), as recorders and converters write it.
    {"RiffWrappedMp3", [](const kt_test::TempDir&) { return kt_test::FfmpegMp3(12.0, {"-b:a", "128k"}, 2, "wav"); },
     false, false},
};

// The parameter comes from WithParamInterface because SplitFixture is a testing::Test already;
// TestWithParam would bring in a second one.
class SplitRealOutputTest : public SplitFixture, public ::testing::WithParamInterface<SourceCase> {};

// Splits one source into four tracks, then holds each track against the source in turn: how it
// decodes, its header frame, its tags. The audio frames of the tracks are joined along the way and
// compared with the source's at the end.
TEST_P(SplitRealOutputTest, TracksTileTheAudioDecodeCleanlyAndTellTheirLengthAndNumber) {
  const std::string source = GetParam().make(m_work);
  if (source.empty()) GTEST_SKIP() << "encoder missing";
  // Three cuts make four tracks, which is where the 4 of the loop and of the "/4" numbers comes
  // from. The times mix plain seconds with M:SS on purpose.
  const kt_test::CommandOutput run = Split(source, {"--at", "3,0:06.5,9", "--out", m_out / "t-%02n.mp3"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(Outputs(), (std::vector<std::string>{"t-01.mp3", "t-02.mp3", "t-03.mp3", "t-04.mp3"}));
  // One entry is allowed for the driver's own copy; more than that would be something the run left
  // beside it.
  EXPECT_TRUE(kt_test::EntriesBesideProgram(m_bin.path()).size() <= 1) << "working files left behind";

  Bytes sourceFirst;
  const Bytes sourceAudio = AudioFramesOf(source, &sourceFirst);
  // The encoder delay and padding read here are what the first and last track must repeat. In a
  // source without a header frame these bytes are an audio frame, and the values go unused.
  const LengthHeader sourceHeader = ReadLengthHeader(sourceFirst.data(), sourceFirst.size());
  // The source sets the standard: its tracks must decode without errors only if it does so itself,
  // since a cut cannot mend what the encoder wrote.
  const bool sourceDecodesCleanly = kt_test::DecoderErrors(source).empty();
  const size_t sourceComplaints = Mpg123Complaints(source).size();

  Bytes joined;
  size_t reservoirNotes = 0;
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE("track " + std::to_string(n));
    const std::string track = Track(n);
    Bytes first;
    const Bytes audio = AudioFramesOf(track, &first);
    joined.insert(joined.end(), audio.begin(), audio.end());

    if (sourceDecodesCleanly) {
      EXPECT_EQ(kt_test::DecoderErrors(track), "");
    }
    size_t complaints = 0, reservoirNotesHere = 0;
    for (const std::string& line : Mpg123Complaints(track)) {
      // A later track's first frame may refer into the bytes of the track before it: one note
      // that its bit reservoir is not there.
      if (n > 1 && reservoirNotesHere == 0 &&
          (line.find("rewind") != std::string::npos || line.find("part2_3_length") != std::string::npos)) {
        // A later track is allowed one such line. A second one in the same track goes on to be
        // counted and reported, and so does any in track 1, which has no track before it to refer
        // to.
        ++reservoirNotesHere;
        continue;
      }
      ++complaints;
      ADD_FAILURE() << "mpg123: " << line;
    }
    EXPECT_LE(complaints, sourceComplaints);
    reservoirNotes += reservoirNotesHere;

    if (GetParam().hasHeaderFrame) {
      // The header frame leads the track and counts exactly its audio frames.
      const LengthHeader header = ReadLengthHeader(first.data(), first.size());
      // Stops the test here because every check below reads fields that mean nothing without a
      // header.
      ASSERT_NE(header.kind, LengthHeader::Kind::None);
      const MpegFrameHeader h = HeaderOf(first);
      // What a player takes from it: the frames' samples less the encoder's delay and padding.
      const double headerSeconds =
          (static_cast<double>(header.frames) * SamplesPerFrameOf(h) - header.encoderDelay - header.encoderPadding) /
          static_cast<double>(SampleRateOf(h));
      // A frame holds 1152 samples in MPEG-1 and 576 at the lower rates of MPEG-2 and 2.5. So 461
      // frames at 44100 Hz are 461 * 1152 / 44100 = 12.042 s, from which the delay and padding are
      // still taken off, as the decoder leaves them out too.
      EXPECT_NEAR(headerSeconds, kt_test::DecodedSeconds(track), 0.1);
      if (header.hasBytes) {
        // The byte count covers the header frame and the audio frames but not the tags, so a count
        // copied from the source, or one of the whole file, would not match.
        EXPECT_EQ(header.bytes, audio.size() + first.size());
      }
      if (header.hasLame) {
        // The encoder's delay lies at the start of the first track and its padding at the end of
        // the last. At the cuts in between both must be 0, or a player would trim real sound there
        // and the tracks would no longer join without a gap.
        EXPECT_EQ(header.encoderDelay, n == 1 ? sourceHeader.encoderDelay : 0u);
        EXPECT_EQ(header.encoderPadding, n == 4 ? sourceHeader.encoderPadding : 0u);
        EXPECT_EQ(header.musicLength, header.bytes);
        // This checksum runs over the audio frames alone, without the header frame that carries
        // it, and so has to be computed afresh for each track.
        EXPECT_EQ(header.musicCrc, Crc16Arc(audio.data(), audio.size()));
        const size_t tagCrcAt = header.tagOffset + 154;  // the LAME tag CRC, over every byte before it
        // Both bytes of the stored checksum must lie inside the frame. This also keeps the next
        // line from reading past the end of first.
        ASSERT_GE(first.size(), tagCrcAt + 2);
        EXPECT_EQ(header.tagCrc, Crc16Arc(first.data(), tagCrcAt)) << "LAME tag CRC";
      }
    } else {
      EXPECT_EQ(HeaderFrameKindOf(first.data(), first.size()), HeaderFrameKind::Audio);
    }

    // The source's tags with the track's number; a source without tags still numbers its tracks.
    const std::string number = std::to_string(n) + "/4";
    // The false tells TagLib not to read the audio properties: only the tags are wanted here.
    TagLib::MPEG::File file(track.c_str(), false);
    ASSERT_TRUE(file.hasID3v2Tag() || file.hasAPETag() || file.hasID3v1Tag());
    if (GetParam().hasTags) {
      ASSERT_TRUE(file.hasID3v2Tag());
      // ffmpeg writes an ID3v2 tag but was given no title, hence the empty one; the lame sources
      // must keep theirs in every track. to8Bit(true) gives UTF-8, where the plain call gives
      // Latin-1.
      EXPECT_EQ(file.ID3v2Tag()->title().to8Bit(true), GetParam().name.rfind("Ffmpeg", 0) == 0 ? "" : "Split Title");
    }
    if (file.hasID3v2Tag()) {
      // Asserted first because front() of an empty list is undefined.
      ASSERT_FALSE(file.ID3v2Tag()->frameList("TRCK").isEmpty());
      EXPECT_EQ(file.ID3v2Tag()->frameList("TRCK").front()->toString().to8Bit(), number);
    }
    if (file.hasID3v1Tag()) {
      // ID3v1 keeps a bare track number with no total, so the plain number is compared here and
      // not "n/4".
      EXPECT_EQ(file.ID3v1Tag()->track(), static_cast<unsigned>(n));
      EXPECT_EQ(file.ID3v1Tag()->artist().to8Bit(), "Split Artist");
    }
    if (GetParam().name.find("Ape") != std::string::npos) {
      ASSERT_TRUE(file.hasAPETag());
      EXPECT_EQ(file.APETag()->title().to8Bit(), "Ape Title");
      EXPECT_EQ(file.APETag()->itemListMap()["TRACK"].toString().to8Bit(), number);
    }
  }
  // Every audio byte of the source is in exactly one track, in order.
  EXPECT_TRUE(joined == sourceAudio) << "joined " << joined.size() << " bytes, source " << sourceAudio.size();
  // Printed for the reader and not checked: these are the lines forgiven above, which no assertion
  // counts.
  std::cout << "[ note ] " << GetParam().name << ": mpg123 reservoir notes in later tracks: " << reservoirNotes
            << "\n";
}

INSTANTIATE_TEST_SUITE_P(Sources, SplitRealOutputTest, ::testing::ValuesIn(kSources), kt_test::CaseName());

// Adds a tagged 12 s source at a constant 128 kbit/s. It comes to 461 frames of 1152 samples, the
// 0:12.042 that the expected messages and dry runs below quote. At that rate a second takes 16000
// bytes, which the size limits in the tests rely on.
class SplitTest : public SplitFixture {
 protected:
  SplitTest() {
    m_source = kt_test::LameMp3(WithTags({"-b", "128"}), 44100, 12.0);
    kt_test::WriteFile(m_sourceCopy, kt_test::ReadFile(m_source));
  }
  // The constructor cannot skip a test, so each test that needs the source asks this first.
  bool HaveSource() const { return !m_source.empty(); }
  std::string m_source;
  // For tests that write beside the source or name it as an output: the default track names then
  // land in m_work, and m_source itself is not put at risk.
  std::string m_sourceCopy = m_work / "copy.mp3";
};

// A stream whose rate changes with no header frame to say so: where the frame length puts the
// cuts there is no frame of the first rate, so the frames are walked and the cuts still fall on
// the frames nearest the times.
TEST_F(SplitTest, ARateThatChangesUnannouncedIsCutByWalkingTheFrames) {
  // With -t lame writes no header frame, so nothing at the front of the joined file tells its true
  // length. Taken at the first frame's 128 kbit/s, its bytes would come to about 6 + 6 * 320 / 128
  // = 21 s instead of 12.
  const Bytes low = kt_test::LameMp3Bytes({"-t", "-b", "128"}, 44100, 6.0);
  const Bytes high = kt_test::LameMp3Bytes({"-t", "-b", "320"}, 44100, 6.0);
  if (low.empty() || high.empty()) GTEST_SKIP() << "lame missing";
  const std::string source = m_work / "mixed.mp3";
  kt_test::WriteFile(source, kt_test::Concat({low, high}));
  const kt_test::CommandOutput run = Split(source, {"--at", "3,9", "--out", m_out / "t-%02n.mp3"});
  ASSERT_EQ(run.status, 0) << run.err;
  auto frames = [](const std::string& path) {
    CFile file;
    // An EXPECT because the ASSERT macros return without a value, which a lambda that returns a
    // count does not allow.
    EXPECT_TRUE(file.Open(path, CFile::modeRead));
    const StreamLayout layout = DetectLayout(file);
    return CountAudioFrames(file, layout.dataOffset, uint64_t{layout.dataOffset} + layout.dataLength).frames;
  };
  // 3 s and 9 s are frames 115 and 345 at 1152 samples of 44100 Hz.
  EXPECT_EQ(frames(Track(1)), 115u);
  // Track 2 runs from frame 115 up to but not including frame 345, and 345 - 115 = 230.
  EXPECT_EQ(frames(Track(2)), 230u);
  EXPECT_EQ(frames(Track(1)) + frames(Track(2)) + frames(Track(3)), frames(source));
  // Track 3 must be the last bytes of the source's audio, as many as it is long, so that cut fell
  // exactly on a frame start inside the 320 kbit/s part.
  EXPECT_TRUE(AudioFramesOf(Track(3)) == Slice(AudioFramesOf(source), AudioFramesOf(source).size() -
                                                                          AudioFramesOf(Track(3)).size(),
                                               AudioFramesOf(source).size()));
  // Frame 345 starts at 345 * 1152 / 44100 = 9.012 s, and the 462 frames of both parts end at
  // 12.069 s. The printed times are those of the frames, not the 9 s that was asked for.
  EXPECT_NE(run.out.find("3\t0:09.012\t0:12.069\t"), std::string::npos) << run.out;
}

struct BadTimes {
  std::string name;
  // Given to --at as it stands, even when empty.
  std::string at;
  std::string error;  // what standard error says
};
void PrintTo(const BadTimes& c, std::ostream* os) { *os << c.name; }

class SplitBadTimesTest : public SplitTest, public ::testing::WithParamInterface<BadTimes> {};

// The message is compared whole, since it has to name the time at fault, and the output folder
// must be untouched even where the first time in the list is good.
TEST_P(SplitBadTimesTest, IsRefusedClearlyAndWritesNothing) {
  if (!HaveSource()) GTEST_SKIP() << "lame missing";
  const kt_test::CommandOutput run = Split(m_source, {"--at", GetParam().at, "--out", m_out / "t-%02n.mp3"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "kelvane_tezusdi-cli: split: " + GetParam().error + "\n");
  EXPECT_TRUE(Outputs().empty());
}

// Times are judged by the frame they round to. 0.01 s is 0.38 frames, so frame 0; 3 s and 3.001 s
// are 114.84 and 114.88, both frame 115; 12.042 s is 460.98, so 461, which is the end itself. The
// 999999999999999 hours are about 3.6e18 s: that still fits 64 bits, but not once multiplied by a
// sample rate, and it must be reported as too late instead of wrapping round to a time inside the
// audio.
INSTANTIATE_TEST_SUITE_P(
    Times, SplitBadTimesTest,
    ::testing::Values(
        BadTimes{"Unsorted", "6,3", "--at: the times must ascend: 3 does not come after the time before it"},
        BadTimes{"Repeated", "3,3", "--at: the times must ascend: 3 does not come after the time before it"},
        BadTimes{"PastTheEnd", "3,20", "--at: 20 is past the end of the audio (0:12.042)"},
        BadTimes{"AtTheEnd", "12.042", "--at: 12.042 is past the end of the audio (0:12.042)"},
        BadTimes{"FarPastTheEnd", "3,999999999999999:00:00",
                 "--at: 999999999999999:00:00 is past the end of the audio (0:12.042)"},
        BadTimes{"TwoFarPastTheEnd", "999999999999999:00:00,999999999999999:59:00",
                 "--at: 999999999999999:00:00 is past the end of the audio (0:12.042)"},
        BadTimes{"AtTheStart", "0.01", "--at: 0.01 is at the start of the audio: the track before it would be empty"},
        BadTimes{"OnOneFrame", "3,3.001",
                 "--at: 3.001 falls on the frame of the time before it: the track between would be empty"},
        BadTimes{"NotANumber", "3,abc", "--at: \"abc\" is not a time ([[H:]M:]S[.fff])"},
        BadTimes{"EmptyEntry", "3,,6", "--at: \"\" is not a time ([[H:]M:]S[.fff])"},
        BadTimes{"Empty", "", "--at: \"\" is not a time ([[H:]M:]S[.fff])"},
        BadTimes{"SixtySeconds", "1:60", "--at: \"1:60\" is not a time ([[H:]M:]S[.fff])"},
        BadTimes{"FourFields", "1:1:1:1", "--at: \"1:1:1:1\" is not a time ([[H:]M:]S[.fff])"},
        BadTimes{"Negative", "-3", "--at: \"-3\" is not a time ([[H:]M:]S[.fff])"},
        BadTimes{"BareFraction", "3.", "--at: \"3.\" is not a time ([[H:]M:]S[.fff])"}),
    kt_test::CaseName());

TEST_F(SplitTest, DryRunPrintsTracksThatTileTheDataAndWritesNothing) {
  if (!HaveSource()) GTEST_SKIP() << "lame missing";
  // The second time is 6.5 s written with hours and minutes, so the full form is read here as
  // well.
  const kt_test::CommandOutput run = Split(m_source, {"--at", "0:03,0:00:06.5", "--dry-run", "--out", m_out / "t-%n.mp3"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Outputs().empty());
  std::istringstream lines(run.out);
  std::vector<std::vector<std::string>> rows;
  // Each line is one track: number, start, end, bytes and path, with tabs between.
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    rows.push_back(fields);
  }
  ASSERT_EQ(rows.size(), 3u);
  // 3 s is frame 115 (3.0041 s) at 1152 samples of 44100 Hz; 6.5 s frame 249 (6.5045 s).
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "0:00.000", "0:03.004", rows[0][3], m_out / "t-1.mp3"}));
  // The byte count is compared with itself here, because it depends on the encoder; the sum at the
  // end of the test checks it. The start must repeat the end of the track before.
  EXPECT_EQ(rows[1], (std::vector<std::string>{"2", "0:03.004", "0:06.504", rows[1][3], m_out / "t-2.mp3"}));
  EXPECT_EQ(rows[2][1], "0:06.504");
  EXPECT_EQ(rows[2][4], m_out / "t-3.mp3");
  // The three ranges are the whole data: ID3v2 and ID3v1 tags aside.
  CFile file;
  ASSERT_TRUE(file.Open(m_source, CFile::modeRead));
  const StreamLayout layout = DetectLayout(file);
  // The byte counts must add up to the length of the data, so a piece left out, or one counted for
  // two tracks, would show.
  EXPECT_EQ(std::stoull(rows[0][3]) + std::stoull(rows[1][3]) + std::stoull(rows[2][3]), layout.dataLength);
}

TEST_F(SplitTest, ExistingFilesAreKeptUnlessForced) {
  if (!HaveSource()) GTEST_SKIP() << "lame missing";
  // The file in the way is the second track's, not the first's. The refusal can leave t-01.mp3
  // unwritten only if all the names are checked before the first track is saved.
  kt_test::WriteFile(Track(2), Bytes{1, 2, 3});
  const kt_test::CommandOutput refused = Split(m_source, {"--at", "4", "--out", m_out / "t-%02n.mp3"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "kelvane_tezusdi-cli: split: " + Track(2) + " exists (--force replaces it)\n");
  EXPECT_EQ(Outputs(), std::vector<std::string>{"t-02.mp3"});  // nothing written before the refusal
  EXPECT_EQ(kt_test::ReadFile(Track(2)), (Bytes{1, 2, 3}));

  const kt_test::CommandOutput forced = Split(m_source, {"--at", "4", "--out", m_out / "t-%02n.mp3", "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(Outputs(), (std::vector<std::string>{"t-01.mp3", "t-02.mp3"}));
  // The second track is about 8 s at 16000 bytes a second, some 128000 bytes, so the three bytes
  // were really replaced.
  EXPECT_GT(kt_test::ReadFile(Track(2)).size(), 100000u);
}

TEST_F(SplitTest, TheSourceIsNeverATrackNorTwoTracksOneFile) {
  if (!HaveSource()) GTEST_SKIP() << "lame missing";
  const Bytes before = kt_test::ReadFile(m_sourceCopy);
  // Without %n both tracks get the same name. That is found first, before the driver gets as far
  // as seeing that the name is also the source's, and --force does not lift it.
  const kt_test::CommandOutput itself = Split(m_sourceCopy, {"--at", "4", "--out", m_sourceCopy, "--force"});
  EXPECT_EQ(itself.status, 2);
  EXPECT_EQ(itself.err, "kelvane_tezusdi-cli: split: tracks 1 and 2 would both be " + m_sourceCopy +
                            " (put %n in --out)\n");
  // Another name of the source is the source too.
  ASSERT_EQ(::link(m_sourceCopy.c_str(), Track(1).c_str()), 0);
  // Track 1 is now a hard link to the source: another path, the same file. Comparing paths would
  // not notice, and with --force the source would be written over while it is being read.
  const kt_test::CommandOutput linked = Split(m_sourceCopy, {"--at", "4", "--out", m_out / "t-%02n.mp3", "--force"});
  EXPECT_EQ(linked.status, 1);
  EXPECT_EQ(linked.err, "kelvane_tezusdi-cli: split: " + Track(1) + " is the file being split\n");
  EXPECT_EQ(kt_test::ReadFile(m_sourceCopy), before);
  EXPECT_EQ(Outputs(), std::vector<std::string>{"t-01.mp3"});
}

// A track that cannot be saved stops the split there: the tracks before it stay, its new file
// goes, and the message names it.
TEST_F(SplitTest, AFailedTrackIsNamedAndTheTracksBeforeItStay) {
  if (!HaveSource()) GTEST_SKIP() << "lame missing";
  // A folder under the second track's name makes that save fail. --force is needed to get past the
  // check for existing files, so that the failure comes in the middle of the run.
  ASSERT_TRUE(fs::create_directory(m_out / "t-02.mp3"));
  const kt_test::CommandOutput run =
      Split(m_source, {"--at", "3,6", "--out", m_out / "t-%02n.mp3", "--force"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kelvane_tezusdi-cli: split: track 2 (" + Track(2) + "): Is a directory\n");
  // Nothing stands here for track 3 and no working file is left over; the t-02.mp3 in the list is
  // the folder made above.
  EXPECT_EQ(Outputs(), (std::vector<std::string>{"t-01.mp3", "t-02.mp3"}));
  EXPECT_TRUE(fs::is_directory(Track(2)));
  // The first track is 3 s long, about 48000 bytes, so it was written in full before the failure.
  EXPECT_GT(kt_test::ReadFile(Track(1)).size(), 40000u);
}

struct NameCase {
  std::string name;
  std::string pattern;  // under the output folder
  std::vector<std::string> expected;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class SplitNameTest : public SplitTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(SplitNameTest, PatternsNameTheTracks) {
  if (!HaveSource()) GTEST_SKIP() << "lame missing";
  const kt_test::CommandOutput run = Split(m_source, {"--at", "4", "--out", m_out / GetParam().pattern});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Outputs(), GetParam().expected);
}

// Longer than the 255 bytes a file name may have on common Linux file systems.
const std::string kLongStem(300, 'x');
// Each character takes three bytes, so a cut at an arbitrary byte would usually leave part of one
// behind.
const std::string kLongUtf8Stem = [] {
  std::string stem;
  for (int i = 0; i < 100; ++i) stem += "\xE3\x81\x82";  // 300 bytes of "あ"
  return stem;
}();

// In the long case the number, 250 of the 300 letters and ".mp3" make 1 + 250 + 4 = 255 bytes.
// What is cut is the end of the stem, so the extension and a number at the front survive.
INSTANTIATE_TEST_SUITE_P(
    Patterns, SplitNameTest,
    ::testing::Values(NameCase{"Padded", "a%03n.mp3", {"a001.mp3", "a002.mp3"}},
                      NameCase{"SpacePadded", "b%3n.mp3", {"b  1.mp3", "b  2.mp3"}},
                      NameCase{"PercentSign", "100%%-%n.mp3", {"100%-1.mp3", "100%-2.mp3"}},
                      // No title or performer without a cue sheet: they are empty.
                      NameCase{"EmptyFields", "%n%t%a.mp3", {"1.mp3", "2.mp3"}},
                      NameCase{"LongNameKeepsItsExtension",
                               "%n" + kLongStem + ".mp3",
                               {"1" + std::string(250, 'x') + ".mp3", "2" + std::string(250, 'x') + ".mp3"}}),
    kt_test::CaseName());

TEST_F(SplitTest, ALongNameIsCutBeforeItsExtensionOnACharacterBoundary) {
  if (!HaveSource()) GTEST_SKIP() << "lame missing";
  // Here the number stands at the end of the stem, the part that is cut off, so both tracks would
  // end up with one name.
  const kt_test::CommandOutput run = Split(m_source, {"--at", "4", "--out", m_out / (kLongUtf8Stem + "%n.mp3")});
  // Both names shorten to one: the split says so before it writes.
  EXPECT_EQ(run.status, 2);
  const kt_test::CommandOutput numbered = Split(m_source, {"--at", "4", "--out", m_out / ("%n" + kLongUtf8Stem + ".mp3")});
  ASSERT_EQ(numbered.status, 0) << numbered.err;
  // 254 bytes: "1", 83 whole characters (249 bytes) and ".mp3"; never a character cut in two.
  std::string stem;
  // One character more would make 1 + 252 + 4 = 257 bytes, over the limit of 255; this is why the
  // name stops at 254.
  for (int i = 0; i < 83; ++i) stem += "\xE3\x81\x82";
  EXPECT_EQ(Outputs(), (std::vector<std::string>{"1" + stem + ".mp3", "2" + stem + ".mp3"}));
}

TEST_F(SplitTest, TheDefaultNamesLieBesideTheSource) {
  if (!HaveSource()) GTEST_SKIP() << "lame missing";
  // No --out is given: the names come from the source's own, "copy", with "-" and a two-digit
  // number, in the source's folder.
  const kt_test::CommandOutput run = Split(m_sourceCopy, {"--at", "4,8"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name : {"copy-01.mp3", "copy-02.mp3", "copy-03.mp3"}) {
    EXPECT_TRUE(kt_test::FileExists(m_work / name)) << name;
  }
}

// The source's own name in the default names: a "%" in it is a percent sign, and a name near the
// file system's limit is cut so that the track's number stays in it.
TEST_F(SplitTest, TheDefaultNamesKeepTheSourcesNameAndTheNumber) {
  if (!HaveSource()) GTEST_SKIP() << "lame missing";
  // The folder and the file name hold "%d", "%o" and "%n". Read as a pattern, the last would turn
  // into the track's number and the others would be refused as unknown fields.
  const fs::path folder = m_work / "100%d";
  fs::create_directory(folder);
  const std::string percent = folder / "50%off a%nb.mp3";
  kt_test::WriteFile(percent, kt_test::ReadFile(m_source));
  const kt_test::CommandOutput run = Split(percent, {"--at", "4"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(kt_test::FileExists(folder / "50%off a%nb-01.mp3"));
  EXPECT_TRUE(kt_test::FileExists(folder / "50%off a%nb-02.mp3"));

  std::string stem;
  for (int i = 0; i < 83; ++i) stem += "\xE3\x81\x82";  // 249 bytes: the name has 253
  // The source lies in m_out this time, which is why its own name appears among the outputs below.
  const std::string longest = m_out / (stem + ".mp3");
  kt_test::WriteFile(longest, kt_test::ReadFile(m_source));
  const kt_test::CommandOutput cut = Split(longest, {"--at", "4"});
  ASSERT_EQ(cut.status, 0) << cut.err;
  // 82 whole characters, "-", the number and ".mp3": 253 bytes.
  const std::string kept = stem.substr(0, 246);
  // Adding "-01" to the full name would make 249 + 3 + 4 = 256 bytes, one too many. Dropping a
  // whole character leaves 246 + 3 + 4 = 253.
  EXPECT_EQ(Outputs(), (std::vector<std::string>{kept + "-01.mp3", kept + "-02.mp3", stem + ".mp3"}));
}

struct BadArguments {
  std::string name;
  std::vector<std::string> arguments;
  std::string error;  // empty: the usage
};
void PrintTo(const BadArguments& c, std::ostream* os) { *os << c.name; }

class SplitBadArgumentsTest : public SplitTest, public ::testing::WithParamInterface<BadArguments> {};

TEST_P(SplitBadArgumentsTest, AreRefused) {
  if (!HaveSource()) GTEST_SKIP() << "lame missing";
  const kt_test::CommandOutput run = Split(m_source, GetParam().arguments);
  EXPECT_EQ(run.status, 2);
  if (GetParam().error.empty()) {
    // Only the beginning of the usage is compared, so its wording can grow without touching this
    // test.
    EXPECT_EQ(run.err.rfind("usage: kelvane_tezusdi-cli split", 0), 0u) << run.err;
  } else {
    EXPECT_EQ(run.err, "kelvane_tezusdi-cli: split: " + GetParam().error + "\n");
  }
  EXPECT_TRUE(Outputs().empty());
}

// The patterns here are relative and would write to the current folder if they were accepted.
// TwoFiles gives a second source, which is answered with the usage rather than with a message
// about one option.
INSTANTIATE_TEST_SUITE_P(
    Arguments, SplitBadArgumentsTest,
    ::testing::Values(BadArguments{"NoTimes", {}, "give one of --at, --cue and --silence"},
                      BadArguments{"AtWithoutValue", {"--at"}, "--at needs a value"},
                      BadArguments{"UnknownOption", {"--at", "3", "--bogus"}, "--bogus: no such option"},
                      BadArguments{"UnknownField", {"--at", "3", "--out", "x%q.mp3"}, "--out: %q is no field (%n, %t, %a, %%)"},
                      BadArguments{"UnfinishedField", {"--at", "3", "--out", "x%0"}, "--out: the pattern ends in an unfinished %"},
                      BadArguments{"PatternOfAFolder", {"--at", "3", "--out", "dir%n/"}, "--out: the pattern names no file"},
                      BadArguments{"TwoFiles", {"other.mp3", "--at", "3"}, ""}),
    kt_test::CaseName());

// Needs no encoder, so it runs without lame too. The status is 1 and not 2: the arguments are in
// order, it is the file that cannot be split.
TEST_F(SplitTest, AFileWithoutAudioIsRefused) {
  const std::string text = m_work / "notes.mp3";
  kt_test::WriteFile(text, Bytes(5000, 'a'));
  const kt_test::CommandOutput run = Split(text, {"--at", "1", "--out", m_out / "t-%n.mp3"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kelvane_tezusdi-cli: split: " + text + ": no audio frame to cut\n");
  // Bytes that only look like a frame where one would reach the end (as in PCM samples): the
  // editor finds no audio in them, and neither does split.
  const std::string pcm = m_work / "pcm.wav";
  // The three bytes start a header for a frame of 144 * 128000 / 44100 = 417 bytes, but only 64
  // bytes are left from there to the end. No second frame can follow to confirm it.
  Bytes lookalike(100064, 0);
  lookalike[100000] = 0xFF, lookalike[100001] = 0xFB, lookalike[100002] = 0x90;  // MPEG-1 layer III, 128 kbit/s
  kt_test::WriteFile(pcm, lookalike);
  const kt_test::CommandOutput fake = Split(pcm, {"--at", "1", "--out", m_out / "t-%n.mp3"});
  EXPECT_EQ(fake.status, 1);
  EXPECT_EQ(fake.err, "kelvane_tezusdi-cli: split: " + pcm + ": no audio frame to cut\n");
  EXPECT_TRUE(Outputs().empty());
  const kt_test::CommandOutput missing = Split(m_work / "missing.mp3", {"--at", "1"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot open " + m_work / "missing.mp3"), std::string::npos) << missing.err;
}

}  // namespace

namespace {

// ---- Tracks named by a cue sheet ----

class SplitCueTest : public SplitTest {
 protected:
  // Each call in a test writes the same file, so a new sheet replaces the one before; finish the
  // run that reads a sheet before making the next.
  std::string Sheet(const std::string& text) const {
    const std::string path = m_work / "sheet.cue";
    kt_test::WriteFile(path, Bytes(text.begin(), text.end()));
    return path;
  }
};

// Each track tests something different. The first title holds a "/", which no file name can. The
// second has no performer, so the album's stands in, and has an INDEX 00 as well as an INDEX 01.
// The third starts at 37 of the 75 frames that a cue sheet counts in a second.
const std::string kSheet =
    "\xEF\xBB\xBF"  // a byte order mark, as some editors write
    "REM GENRE Live\n"
    "PERFORMER \"Album Artist\"\n"
    "TITLE \"The Album\"\n"
    "FILE \"recording.mp3\" MP3\n"
    "  TRACK 01 AUDIO\n"
    "    TITLE \"One / First\"\n"
    "    PERFORMER \"Singer A\"\n"
    "    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n"
    "    TITLE \"\xE4\xBA\x8C\xE6\x9B\xB2\xE7\x9B\xAE\"\n"  // 二曲目
    "    INDEX 00 00:03:00\n"
    "    INDEX 01 00:04:00\n"
    "  TRACK 03 AUDIO\n"
    "    TITLE \"Three\"\n"
    "    PERFORMER \"Singer C\"\n"
    "    INDEX 01 00:08:37\n";

TEST_F(SplitCueTest, ASheetOfThreeTracksNamesAndTagsThreeFiles) {
  if (!HaveSource()) GTEST_SKIP() << "lame missing";
  const kt_test::CommandOutput run = Split(m_source, {"--cue", Sheet(kSheet), "--out", m_out / "%02n %a - %t.mp3"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string second = "02 Album Artist - \xE4\xBA\x8C\xE6\x9B\xB2\xE7\x9B\xAE.mp3";
  // The "/" becomes "_" in the file name alone; the tag checked below keeps the title as the sheet
  // has it.
  ASSERT_EQ(Outputs(), (std::vector<std::string>{"01 Singer A - One _ First.mp3", second, "03 Singer C - Three.mp3"}));
  struct Expected {
    std::string file, title, performer;
  };
  const Expected expected[] = {{"01 Singer A - One _ First.mp3", "One / First", "Singer A"},
                               {second, "\xE4\xBA\x8C\xE6\x9B\xB2\xE7\x9B\xAE", "Album Artist"},
                               {"03 Singer C - Three.mp3", "Three", "Singer C"}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].file);
    TagLib::MPEG::File file((m_out / expected[i].file).c_str(), false);
    ASSERT_TRUE(file.hasID3v2Tag());
    TagLib::ID3v2::Tag& tag = *file.ID3v2Tag();
    auto text = [&](const char* id) {
      // A frame that is not there reads as "(none)", which spares front() an empty list and makes
      // the failure message clear.
      return tag.frameList(id).isEmpty() ? std::string("(none)") : tag.frameList(id).front()->toString().to8Bit(true);
    };
    EXPECT_EQ(text("TIT2"), expected[i].title);
    EXPECT_EQ(text("TPE1"), expected[i].performer);
    EXPECT_EQ(text("TALB"), "The Album");
    EXPECT_EQ(text("TPE2"), "Album Artist");
    EXPECT_EQ(text("TRCK"), std::to_string(i + 1) + "/3");
    EXPECT_EQ(tag.header()->majorVersion(), 3u);  // lame writes ID3v2.3: it stays
  }
  // INDEX 01 of track 2 at 4 s is frame 153 (3.9967 s); track 3's 8:37 (8.4933 s) frame 325 (8.4898 s).
  const kt_test::CommandOutput dry = Split(m_source, {"--cue", Sheet(kSheet), "--out", m_out / "x%n.mp3", "--dry-run"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  // The second track starts at its INDEX 01. Had its INDEX 00 at 3 s been taken, the line would
  // begin with 0:03.004.
  EXPECT_NE(dry.out.find("2\t0:03.997\t0:08.490\t"), std::string::npos) << dry.out;
}

// A source with only an ID3v1 tag: its tracks get an ID3v2 tag made from it, which holds the
// number in full and names in any script; ID3v1 keeps what Latin-1 can hold.
TEST_F(SplitCueTest, AnId3v1OnlySourceGetsAnId3v2TagForNamesID3v1CannotHold) {
  const std::string source = kt_test::LameMp3(
      {"-b", "128", "--id3v1-only", "--tt", "Old Title", "--ta", "Old Artist", "--ty", "1999"}, 44100, 12.0);
  if (source.empty()) GTEST_SKIP() << "lame missing";
  const kt_test::CommandOutput run = Split(source, {"--cue", Sheet(kSheet), "--out", m_out / "%n.mp3"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Track 2 is the telling one: its title is outside Latin-1 while its performer, \"Album
  // Artist\", fits, so one ID3v1 tag shows both outcomes.
  TagLib::MPEG::File second((m_out / "2.mp3").c_str(), false);
  ASSERT_TRUE(second.hasID3v2Tag());
  ASSERT_TRUE(second.hasID3v1Tag());
  EXPECT_EQ(second.ID3v2Tag()->title().to8Bit(true), "\xE4\xBA\x8C\xE6\x9B\xB2\xE7\x9B\xAE");
  EXPECT_EQ(second.ID3v2Tag()->year(), 1999u);  // from the ID3v1 tag
  EXPECT_EQ(second.ID3v2Tag()->frameList("TRCK").front()->toString().to8Bit(), "2/3");
  EXPECT_EQ(second.ID3v1Tag()->title().to8Bit(), "");  // not "???", nor the source's
  EXPECT_EQ(second.ID3v1Tag()->artist().to8Bit(), "Album Artist");
  EXPECT_EQ(second.ID3v1Tag()->track(), 2u);
}

// One track: no cut, the whole audio in one file that takes the sheet's names and its length.
TEST_F(SplitCueTest, ASheetOfOneTrackMakesOneWholeTrack) {
  if (!HaveSource()) GTEST_SKIP() << "lame missing";
  const std::string sheet = Sheet("FILE \"r.mp3\" MP3\n  TRACK 01 AUDIO\n    TITLE \"All\"\n    INDEX 01 00:00:00\n");
  const kt_test::CommandOutput run = Split(m_source, {"--cue", sheet, "--out", m_out / "%n %t.mp3"});
  ASSERT_EQ(run.status, 0) << run.err;
  // rfind with position 0 can match only at the very start, so this asks whether the output begins
  // with the text.
  EXPECT_EQ(run.out.rfind("1\t0:00.000\t0:12.042\t", 0), 0u) << run.out;
  // The header frame and the tags are left out of the comparison, since the track's own may differ
  // from the source's.
  EXPECT_TRUE(AudioFramesOf(m_out / "1 All.mp3") == AudioFramesOf(m_source));
}

// A track the sheet gives no names keeps the source's, not those of the track before it.
TEST_F(SplitCueTest, ATrackWithoutNamesKeepsTheSourcesNotThoseOfTheTrackBefore) {
  if (!HaveSource()) GTEST_SKIP() << "lame missing";
  // The first track has both a title and a performer, so any value that leaked into the second
  // would show up there.
  const std::string sheet = Sheet("FILE \"r.mp3\" MP3\n  TRACK 01 AUDIO\n    TITLE \"One\"\n    PERFORMER \"P1\"\n"
                                  "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:05:00\n");
  const kt_test::CommandOutput run = Split(m_source, {"--cue", sheet, "--out", m_out / "%n.mp3"});
  ASSERT_EQ(run.status, 0) << run.err;
  TagLib::MPEG::File first((m_out / "1.mp3").c_str(), false);
  TagLib::MPEG::File second((m_out / "2.mp3").c_str(), false);
  ASSERT_TRUE(first.hasID3v2Tag() && second.hasID3v2Tag() && second.hasID3v1Tag());
  EXPECT_EQ(first.ID3v2Tag()->title().to8Bit(true), "One");
  EXPECT_EQ(second.ID3v2Tag()->title().to8Bit(true), "Split Title");
  EXPECT_EQ(second.ID3v2Tag()->artist().to8Bit(true), "Split Artist");
  EXPECT_EQ(second.ID3v1Tag()->title().to8Bit(), "Split Title");
  EXPECT_EQ(second.ID3v1Tag()->artist().to8Bit(), "Split Artist");
}

// Editors often leave the last line without its line end, which libcue cannot read on its own.
TEST_F(SplitCueTest, ASheetWhoseLastLineHasNoLineEndIsRead) {
  if (!HaveSource()) GTEST_SKIP() << "lame missing";
  // The other lines end in CR LF, so the second case is a file cut off between the two characters.
  for (const std::string end : {"", "\r"}) {
    SCOPED_TRACE(end.empty() ? "no line end" : "CR only");
    const std::string sheet = Sheet("FILE \"r.mp3\" MP3\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                                    "  TRACK 02 AUDIO\r\n    TITLE \"Last\"\r\n    INDEX 01 00:05:00" + end);
    const kt_test::CommandOutput run = Split(m_source,
                                             {"--cue", sheet, "--dry-run", "--out", m_out / "%n %t.mp3"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The last line is the one with track 2's INDEX 01: if it were lost the track would have no
    // start. 5 s is 191.4 frames, so the cut falls on frame 191, at 4.989 s.
    EXPECT_NE(run.out.find("2\t0:04.989\t0:12.042\t"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("2 Last.mp3"), std::string::npos) << run.out;
  }
}

struct OddSheet {
  std::string name;
  std::string text;
  std::string error;  // after "--cue: SHEET: "
};
void PrintTo(const OddSheet& c, std::ostream* os) { *os << c.name; }

class SplitOddSheetTest : public SplitCueTest, public ::testing::WithParamInterface<OddSheet> {};

TEST_P(SplitOddSheetTest, IsRefusedClearlyAndWritesNothing) {
  if (!HaveSource()) GTEST_SKIP() << "lame missing";
  const std::string sheet = Sheet(GetParam().text);
  const kt_test::CommandOutput run = Split(m_source, {"--cue", sheet, "--out", m_out / "t-%n.mp3"});
  EXPECT_EQ(run.status, 2);
  // libcue says what it could not read before the driver's own line.
  const std::string line = "kelvane_tezusdi-cli: split: --cue: " + sheet + ": " + GetParam().error + "\n";
  // Checks that the error output ends with the line. The sizes are compared first because the
  // subtraction would otherwise wrap round, and compare would throw for a position past the end.
  EXPECT_TRUE(run.err.size() >= line.size() && run.err.compare(run.err.size() - line.size(), line.size(), line) == 0)
      << run.err;
  EXPECT_TRUE(Outputs().empty());
}

// A sound first track that starts at 0. Most cases append their one fault to it, so the message
// can only be about what was added.
const std::string kHead = "FILE \"r.mp3\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";

// Tracks 1 … count, 8/75 s apart: more than libcue keeps when count is over 99.
std::string ManyTracks(int count) {
  std::string text = "FILE \"r.mp3\" MP3\n";
  for (int i = 0; i < count; ++i) {
    // Counted in 75ths of a second. Steps of 8 are about 0.107 s, some four MP3 frames, so no two
    // tracks share a frame. The hundredth starts at 99 * 8 = 792, written 00:10:42, still inside
    // the 12 s source: the number of tracks is the sheet's only fault.
    const int at = 8 * i;
    char track[96];
    std::snprintf(track, sizeof track, "  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n", i + 1, at / 75 / 60,
                  at / 75 % 60, at % 75);
    text += track;
  }
  return text;
}

// In NotUtf8 the byte E9 would open a three-byte character, but a quote follows it. In TwoFiles
// the second track starts at 0 again because its time belongs to another file, so the number of
// files has to be judged before the order of the times.
INSTANTIATE_TEST_SUITE_P(
    Sheets, SplitOddSheetTest,
    ::testing::Values(
        OddSheet{"TrackWithoutIndex01", kHead + "  TRACK 02 AUDIO\n    INDEX 00 00:05:00\n",
                 "track 2 of the cue sheet has no INDEX 01"},
        OddSheet{"TimePastTheEnd", kHead + "  TRACK 02 AUDIO\n    INDEX 01 00:05:00\n  TRACK 03 AUDIO\n    INDEX 01 01:00:00\n",
                 "track 3 (INDEX 01 01:00:00) is past the end of the audio (0:12.042)"},
        OddSheet{"TracksOutOfOrder", kHead + "  TRACK 02 AUDIO\n    INDEX 01 00:08:00\n  TRACK 03 AUDIO\n    INDEX 01 00:05:00\n",
                 "track 3 starts before the end of the track before it"},
        OddSheet{"NotUtf8", "TITLE \"caf\xE9\"\n" + kHead,
                 "the cue sheet is not UTF-8 text (convert it first, e.g. iconv -f CP932 -t UTF-8)"},
        OddSheet{"TwoFiles", kHead + "FILE \"other.mp3\" MP3\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
                 "the cue sheet names more than one file (track 2): split each file with its own sheet"},
        OddSheet{"NoSheetAtAll", "this is no cue sheet\n", "not a cue sheet libcue can read"},
        OddSheet{"NoTrack", "TITLE \"x\"\n", "not a cue sheet libcue can read"},
        // libcue reads on past what it cannot parse and only says so: its sheet is not the user's.
        OddSheet{"ALineLibcueSkips", kHead + "    FOO BAR\n  TRACK 02 AUDIO\n    INDEX 01 00:05:00\n",
                 "not a cue sheet libcue can read"},
        OddSheet{"AnEmptyTrackLibcueMerges",
                 kHead + "  TRACK 02 AUDIO\n    INDEX 01 00:05:00\n  TRACK 03 AUDIO\n  TRACK 04 AUDIO\n    INDEX 01 00:08:00\n",
                 "not a cue sheet libcue can read"},
        OddSheet{"ACharacterLibcueDrops", kHead + "  TRACK 02 AUDIO\n    INDEX 01 -00:05:00\n",
                 "not a cue sheet libcue can read"},
        OddSheet{"ATrackPastLibcuesNinetyNinth", ManyTracks(100), "not a cue sheet libcue can read"}),
    kt_test::CaseName());

TEST_F(SplitCueTest, AMissingSheetAndTwoWaysOfCuttingAreRefused) {
  if (!HaveSource()) GTEST_SKIP() << "lame missing";
  const kt_test::CommandOutput missing = Split(m_source, {"--cue", m_work / "none.cue"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "kelvane_tezusdi-cli: split: --cue: cannot read " + m_work / "none.cue" +
                             ": No such file or directory\n");
  // Naming two ways of cutting gets the same message as naming none: exactly one has to be given.
  const kt_test::CommandOutput both = Split(m_source, {"--cue", Sheet(kSheet), "--at", "3"});
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.err, "kelvane_tezusdi-cli: split: give one of --at, --cue and --silence\n");
}

// ---- Cuts at silences ----

// A mono 16-bit WAV of 44100 Hz: each segment seconds of a 440 Hz tone, or of digital silence.
Bytes ToneAndSilenceWav(const std::vector<std::pair<bool, double>>& segments) {
  std::vector<int16_t> samples;
  for (const auto& [tone, seconds] : segments) {
    const auto count = static_cast<size_t>(seconds * 44100);
    for (size_t i = 0; i < count; ++i) {
      // Time runs on from all the samples written so far and does not restart with each segment,
      // so a tone after a gap keeps the phase of the one before.
      const double t = static_cast<double>(samples.size()) / 44100.0;
      samples.push_back(tone ? static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * 440.0 * t)) : 0);
    }
  }
  Bytes wav;
  auto put = [&](uint32_t value, int bytes) {
    // Lowest byte first, as WAVE files store their numbers.
    for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  auto tag = [&](const char* text) { wav.insert(wav.end(), text, text + 4); };
  const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
  // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk and 8 of the
  // data chunk's head make 36, plus the samples. The format chunk then says PCM, one channel.
  tag("RIFF"), put(36 + dataBytes, 4), tag("WAVE"), tag("fmt "), put(16, 4), put(1, 2), put(1, 2);
  // 88200 is the number of bytes a second: 44100 samples of two bytes each.
  put(44100, 4), put(88200, 4), put(2, 2), put(16, 2), tag("data"), put(dataBytes, 4);
  for (int16_t sample : samples) put(static_cast<uint16_t>(sample), 2);
  return wav;
}

// Built on SplitFixture and not on SplitTest, since these tests make their own sources from tones
// and gaps and have no use for the tagged one.
class SplitSilenceTest : public SplitFixture {
 protected:
  // lame's encoding of the segments; empty when lame is missing.
  std::string Encode(const std::string& name, const std::vector<std::pair<bool, double>>& segments) const {
    const std::string wav = m_work / (name + ".wav"), mp3 = m_work / (name + ".mp3");
    kt_test::WriteFile(wav, ToneAndSilenceWav(segments));
    return kt_test::RunCommand({"lame", "--quiet", "-b", "128", wav, mp3}) == 0 ? mp3 : std::string();
  }
  // The start time of each track in a dry run's lines.
  static std::vector<double> Starts(const std::string& out) {
    std::vector<double> starts;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      const size_t tab = line.find('\t');
      const std::string start = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);  // M:SS.mmm
      // Minutes times 60 plus seconds: "0:03.030" gives 3.03. It expects a single colon, so it
      // suits times below an hour.
      starts.push_back(std::stod(start.substr(0, start.find(':'))) * 60 + std::stod(start.substr(start.find(':') + 1)));
    }
    return starts;
  }
};

TEST_F(SplitSilenceTest, CutsInTheMiddleOfEachGap) {
  const std::string source = Encode("gaps", {{true, 2}, {false, 2}, {true, 2}, {false, 2}, {true, 2}});
  if (source.empty()) GTEST_SKIP() << "lame missing";
  const kt_test::CommandOutput dry = Split(source, {"--silence", "--dry-run", "--out", m_out / "t-%02n.mp3"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  // A search this short prints no progress; compare ALongSearchTellsHowFarItIs.
  EXPECT_EQ(dry.err, "");
  const std::vector<double> starts = Starts(dry.out);
  ASSERT_EQ(starts.size(), 3u) << dry.out;
  // The gaps' middles, 3 s and 7 s of the tone, come after lame's delay of 1105 samples (25 ms).
  EXPECT_NEAR(starts[1], 3.025, 0.03);
  // The tolerance of 30 ms leaves room for the cut to move to the nearest frame, at most half of a
  // frame's 26 ms away.
  EXPECT_NEAR(starts[2], 7.025, 0.03);

  const kt_test::CommandOutput run = Split(source, {"--silence", "--out", m_out / "t-%02n.mp3"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Outputs(), (std::vector<std::string>{"t-01.mp3", "t-02.mp3", "t-03.mp3"}));
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(kt_test::DecoderErrors(Track(n)), "") << n;
  // Silences shorter than asked make no cut; a lower threshold finds them all the same.
  const kt_test::CommandOutput longer = Split(source, {"--silence", "--min-silence", "2.5", "--dry-run"});
  // The gaps last 2 s, so asking for 2.5 s finds none. That is status 1, the arguments being
  // valid, and the message repeats the limits that were used, here the default threshold of -48.
  EXPECT_EQ(longer.status, 1);
  EXPECT_EQ(longer.err, "kelvane_tezusdi-cli: split: " + source +
                            ": found no silence of 2.5 s or more below -48 dBFS between the audio's start and end: "
                            "nothing to split\n");
  const kt_test::CommandOutput quieter =
      Split(source, {"--silence", "--threshold", "-90", "--dry-run", "--out", m_out / "q%n.mp3"});
  EXPECT_EQ(quieter.status, 0) << quieter.err;
  EXPECT_EQ(Starts(quieter.out).size(), 3u);
}

// A stretch of bytes that are no frames (a dropout in a recording, a damaged sector) in the middle
// of a tone: the decoder looks past it for the next frame, as the cuts do, and both gaps are found.
TEST_F(SplitSilenceTest, BytesThatAreNoFramesAreDecodedPast) {
  const std::string clean = Encode("gaps", {{true, 2}, {false, 2}, {true, 2}, {false, 2}, {true, 2}});
  if (clean.empty()) GTEST_SKIP() << "lame missing";
  Bytes bytes = kt_test::ReadFile(clean);
  std::vector<uint64_t> starts;
  {
    CFile file;
    ASSERT_TRUE(file.Open(clean, CFile::modeRead));
    FrameWalk walk(file, 0, file.GetLength());
    for (WalkedFrame frame; walk.Next(frame);) starts.push_back(frame.offset);
  }
  const auto middle = static_cast<std::ptrdiff_t>(starts[starts.size() / 2]);  // 5 s, in the second tone
  // The zeros go in exactly at a frame start, so no frame is broken. At 16000 bytes a second they
  // would pass for about 4 s of sound, yet the second gap must still be found at 7.025 s: bytes
  // that are no frames take up no time.
  bytes.insert(bytes.begin() + middle, 64 * 1024, uint8_t{0});
  const std::string source = m_work / "dropout.mp3";
  kt_test::WriteFile(source, bytes);
  const kt_test::CommandOutput dry = Split(source, {"--silence", "--dry-run", "--out", m_out / "t-%02n.mp3"});
  ASSERT_EQ(dry.status, 0) << dry.err;
  const std::vector<double> found = Starts(dry.out);
  ASSERT_EQ(found.size(), 3u) << dry.out;
  EXPECT_NEAR(found[1], 3.025, 0.03);
  EXPECT_NEAR(found[2], 7.025, 0.03);
}

// Silences closer together than a frame is long (72 ms at 8 kHz): those whose middles fall on the
// frame of the one before make no cut of their own, rather than the split failing over times the
// user never gave.
TEST_F(SplitSilenceTest, SilencesOnOneFrameMakeOneCut) {
  std::vector<std::pair<bool, double>> segments = {{true, 0.5}};
  // A gap and a tone of 30 ms each put the middles of the gaps 60 ms apart, less than one frame of
  // 576 / 8000 = 72 ms, so two of them can round to the same frame.
  for (int i = 0; i < 5; ++i) segments.insert(segments.end(), {{false, 0.03}, {true, 0.03}});
  segments.push_back({true, 0.5});
  const std::string wav = m_work / "close.wav", source = m_work / "close.mp3";
  kt_test::WriteFile(wav, ToneAndSilenceWav(segments));
  if (kt_test::RunCommand({"lame", "--quiet", "--resample", "8", "-b", "16", wav, source}) != 0) {
    GTEST_SKIP() << "lame missing";
  }
  // The defaults, 1 s and -48 dBFS, would pass over gaps of 30 ms, so both limits are loosened.
  const std::vector<std::string> search = {"--silence", "--min-silence", "0.02", "--threshold", "-30"};
  std::vector<std::string> arguments = search;
  arguments.insert(arguments.end(), {"--dry-run", "--out", m_out / "t-%02n.mp3"});
  const kt_test::CommandOutput dry = Split(source, arguments);
  ASSERT_EQ(dry.status, 0) << dry.err;
  const std::vector<double> starts = Starts(dry.out);
  ASSERT_GE(starts.size(), 2u) << dry.out;
  // How many cuts remain depends on where the middles fall, so no fixed number is expected. What
  // must hold is that each track starts later than the one before, which means none is empty.
  for (size_t i = 1; i < starts.size(); ++i) EXPECT_GT(starts[i], starts[i - 1]) << dry.out;
  arguments = search;
  arguments.insert(arguments.end(), {"--out", m_out / "t-%02n.mp3"});
  const kt_test::CommandOutput run = Split(source, arguments);
  ASSERT_EQ(run.status, 0) << run.err;
  // The real run must make exactly as many tracks as the dry run printed, since both got the same
  // search options.
  EXPECT_EQ(Outputs().size(), starts.size());
  std::vector<std::string> tracks;
  for (size_t n = 1; n <= starts.size(); ++n) tracks.push_back(Track(static_cast<int>(n)));
  Bytes joined;
  for (const std::string& track : tracks) {
    const Bytes audio = AudioFramesOf(track);
    joined.insert(joined.end(), audio.begin(), audio.end());
  }
  EXPECT_TRUE(joined == AudioFramesOf(source));
}

TEST_F(SplitSilenceTest, SilenceAtTheStartAndEndOnlyMakesNoCut) {
  // Both gaps touch an end of the audio. A cut in either would split off a track with nothing but
  // silence in it.
  const std::string source = Encode("edges", {{false, 2}, {true, 3}, {false, 2}});
  if (source.empty()) GTEST_SKIP() << "lame missing";
  const kt_test::CommandOutput run = Split(source, {"--silence", "--out", m_out / "t-%02n.mp3"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kelvane_tezusdi-cli: split: " + source +
                         ": found no silence of 1 s or more below -48 dBFS between the audio's start and end: "
                         "nothing to split\n");
  EXPECT_TRUE(Outputs().empty());
}

// Decoding a long file takes a while: the search tells how far it is, a line for every tenth.
TEST_F(SplitSilenceTest, ALongSearchTellsHowFarItIs) {
  // Without a header frame, copies of the clip can be put end to end as one plain stream, with
  // nothing in the middle that announces a length of 2 s.
  const Bytes clip = kt_test::LameMp3Bytes({"-t", "-b", "320"}, 44100, 2.0);
  if (clip.empty()) GTEST_SKIP() << "lame missing";
  // Grown to at least 33 MiB, at 40000 bytes a second some 14 minutes of sound, so that the search
  // is long enough to report on.
  Bytes stream;
  while (stream.size() < (size_t{33} << 20)) stream.insert(stream.end(), clip.begin(), clip.end());
  const std::string source = m_work / "long.mp3";
  kt_test::WriteFile(source, stream);
  const kt_test::CommandOutput run = Split(source, {"--silence", "--dry-run"});
  EXPECT_EQ(run.status, 1);  // a tone throughout: no silence
  std::string expected;
  for (int tenth = 0; tenth <= 100; tenth += 10) {
    expected += "kelvane_tezusdi-cli: split: looking for silences: " + std::to_string(tenth) + "%\n";
  }
  // Only the beginning is compared: after the eleven lines from 0% to 100% comes the message that
  // no silence was found.
  EXPECT_EQ(run.err.substr(0, expected.size()), expected);
}

struct BadSilenceArguments {
  std::string name;
  std::vector<std::string> arguments;
  std::string error;
};
void PrintTo(const BadSilenceArguments& c, std::ostream* os) { *os << c.name; }

class SplitBadSilenceArgumentsTest : public SplitSilenceTest,
                                     public ::testing::WithParamInterface<BadSilenceArguments> {};

TEST_P(SplitBadSilenceArgumentsTest, AreRefused) {
  const std::string source = m_work / "any.mp3";
  // Frames made by the helper are enough, as the options are refused before any sound matters; the
  // test therefore runs without lame.
  kt_test::WriteFile(source, kt_test::FrameStream(40, 418));
  const kt_test::CommandOutput run = Split(source, GetParam().arguments);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "kelvane_tezusdi-cli: split: " + GetParam().error + "\n");
}

// A number has to be the whole value, so "1s" and "-4x" are refused and not read as 1 and -4. The
// last case shows that the two limits are turned down, not ignored, when the cuts come from --at.
INSTANTIATE_TEST_SUITE_P(
    Arguments, SplitBadSilenceArgumentsTest,
    ::testing::Values(
        BadSilenceArguments{"ZeroSeconds", {"--silence", "--min-silence", "0"}, "--min-silence: \"0\" is no number of seconds above 0"},
        BadSilenceArguments{"NotSeconds", {"--silence", "--min-silence", "1s"}, "--min-silence: \"1s\" is no number of seconds above 0"},
        BadSilenceArguments{"AboveFullScale", {"--silence", "--threshold", "6"}, "--threshold: \"6\" is no level in dBFS (0 or below, e.g. -48)"},
        BadSilenceArguments{"NotALevel", {"--silence", "--threshold", "-4x"}, "--threshold: \"-4x\" is no level in dBFS (0 or below, e.g. -48)"},
        BadSilenceArguments{"WithoutSilence", {"--at", "1", "--threshold", "-50"}, "--min-silence and --threshold go with --silence"}),
    kt_test::CaseName());

}  // namespace
