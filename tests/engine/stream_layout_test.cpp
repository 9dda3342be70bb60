// Where the audio data lies: bare, behind ID3v2, in a RIFF "data" chunk, before APEv2 and ID3v1.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/mpeg_work_file.h"
#include "engine/stream_layout.h"
#include "framework/file.h"
#include "support/case_names.h"
#include "support/test_files.h"
#include "support/work_data.h"

using kt_test::Bytes;
using kt_test::Concat;

namespace {

// Stops at the first NUL and leaves the terminator out, so Text("RIFF") gives exactly 4 bytes.
Bytes Text(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }

// Low byte first, as RIFF and APEv2 store their numbers: 2000 (0x7D0) gives D0 07 00 00. The casts
// drop the higher bits.
Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// The declared size and the payload are independent, so a case can declare 2000 and let kStream
// follow as the content, declare 5 and supply the 6 padded bytes, or declare more than the file
// holds. The header itself takes 8 bytes.
Bytes Chunk(const char* id, uint32_t size, size_t payloadBytes) {
  return Concat({Text(id), Le32(size), Bytes(payloadBytes, 0x11)});
}

// 12 bytes whose RIFF size stays 0 in every source here, so the expected offsets must come from
// walking the chunks and not from this field.
const Bytes kRiffHeader = Concat({Text("RIFF"), Le32(0), Text("WAVE")});
const Bytes kTag = kt_test::Id3v1Tag("Title", "Artist", "Album", "1999", "Comment", 17);
const Bytes kStream = kt_test::FrameStream(10, 200);  // 2000 bytes
// Has to equal the size of the walk's read buffer. If the two drift apart, the buffer cases below
// may still pass but no longer put a header across the buffer's end.
constexpr uint32_t kBufferBytes = 1u << 20;

struct LayoutCase {
  const char* name;
  Bytes source;
  uint32_t dataOffset;
  // Unsigned 32-bit, so an offset past the end wraps: 500 bytes before any ID3v1 tag, less an
  // offset of 1024, is -524, or 0xFFFFFDF4. For RIFF without a data chunk it is the file's full
  // length, not what remains after dataOffset.
  uint32_t dataLength;
  bool tagged;  // the ID3v1 fields of kTag
};
// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// LayoutCase. Without it, the parameter would be printed as a dump of the struct's raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class DetectLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(DetectLayoutTest, FindsOffsetLengthAndTag) {
  const LayoutCase& c = GetParam();
  kt_test::TempDir dir;
  kt_test::WriteFile(dir / "src", c.source);
  CFile file;
  // Fatal, because the checks below mean nothing for a file that did not open.
  ASSERT_TRUE(file.Open(dir / "src", CFile::modeRead));
  const StreamLayout layout = DetectLayout(file);
  EXPECT_EQ(layout.dataOffset, c.dataOffset) << c.name;
  EXPECT_EQ(layout.dataLength, c.dataLength) << c.name;
  // Untagged cases demand empty strings, so a false tag match fails here even where offset and
  // length happen to be right.
  EXPECT_EQ(layout.title, c.tagged ? "Title" : "") << c.name;
  EXPECT_EQ(layout.artist, c.tagged ? "Artist" : "") << c.name;
  EXPECT_EQ(layout.album, c.tagged ? "Album" : "") << c.name;
  EXPECT_EQ(layout.year, c.tagged ? "1999" : "") << c.name;
  EXPECT_EQ(layout.comment, c.tagged ? "Comment" : "") << c.name;
  // 0 is also a valid ID3v1 genre, so it is the empty text fields that tell an untagged source
  // apart.
  EXPECT_EQ(layout.genre, c.tagged ? 17 : 0) << c.name;
}

// Offsets are sums of whole headers and padded payloads. ID3v2 sizes carry 7 bits a byte: 07 76 is
// 7 × 128 + 118 = 1014, plus the 10-byte header 1024. Chunks of 30 and 4 give 12 + 38 + 12 + 8 =
// 70; the odd chunk gives 12 + 8 + 6 + 8 = 34. A data chunk's declared size is reported as it
// stands, even beyond the file's end.
INSTANTIATE_TEST_SUITE_P(
    Sources, DetectLayoutTest,
    testing::Values(
        LayoutCase{"bare stream", kStream, 0, 2000, false},
        LayoutCase{"bare stream with ID3v1", Concat({kStream, kTag}), 0, 2000, true},
        LayoutCase{"exactly a tag", kTag, 0, 0, true},
        LayoutCase{"empty", Bytes{}, 0, 0, false},
        LayoutCase{"2 bytes", Bytes{0xFF, 0xFB}, 0, 2, false},
        LayoutCase{"3 bytes ID3: the 10-byte read fails", Text("ID3"), 0, 3, false},
        LayoutCase{"3 bytes RIF is never RIFF", Text("RIF"), 0, 3, false},
        LayoutCase{"RIFF alone: the 12-byte read fails", Text("RIFF"), 0, 4, false},
        LayoutCase{"100 bytes: no ID3v1 check", Concat({Text("TAG"), Bytes(97, 0x20)}), 0, 100, false},
        LayoutCase{"ID3v2 size 00 00 07 76", Concat({Bytes{'I', 'D', '3', 4, 0, 0, 0, 0, 7, 0x76},
                                                    Bytes(1014, 0x41), kStream}),
                   1024, 2000, false},
        LayoutCase{"ID3v2 and ID3v1", Concat({kt_test::Id3v2Tag(1014), kStream, kTag}), 1024, 2000, true},
        LayoutCase{"ID3v2 header only", kt_test::Id3v2Tag(0, false), 10, 0, false},
        LayoutCase{"ID3v2 size past the end wraps the length",
                   Concat({kt_test::Id3v2Tag(1014, false), Bytes(490, 0x41)}), 1024, 0xFFFFFDF4u, false},
        LayoutCase{"ID3v2 size past the end, with ID3v1",
                   Concat({kt_test::Id3v2Tag(1014, false), Bytes(490, 0x41), kTag}), 1024, 0xFFFFFDF4u, true},
        LayoutCase{"RIFF chunks of 30 and 4 before data",
                   Concat({kRiffHeader, Chunk("fmt ", 30, 30), Chunk("fact", 4, 4), Chunk("data", 2000, 0), kStream}),
                   70, 2000, false},
        LayoutCase{"RIFF chunks of 30 and 4 before data, with ID3v1",
                   Concat({kRiffHeader, Chunk("fmt ", 30, 30), Chunk("fact", 4, 4), Chunk("data", 2000, 0), kStream,
                           kTag}),
                   70, 2000, true},
        LayoutCase{"RIFF odd chunk of 5 is padded to 6",
                   Concat({kRiffHeader, Chunk("odd ", 5, 6), Chunk("data", 2000, 0), kStream}), 34, 2000, false},
        LayoutCase{"RIFF data size larger than the file",
                   Concat({kRiffHeader, Chunk("data", 1000000, 0), kStream}), 20, 1000000, false},
        LayoutCase{"RIFF without data, stray bytes after the last chunk",
                   Concat({kRiffHeader, Chunk("fmt ", 16, 16), Bytes(5, 0x22)}), 36, 41, false},
        LayoutCase{"RIFF without data, chunks fill the file", Concat({kRiffHeader, Chunk("fmt ", 16, 16)}), 36, 36,
                   false},
        LayoutCase{"RIFF header without chunks", kRiffHeader, 12, 12, false},
        LayoutCase{"RIFF 11 bytes", kt_test::Slice(kRiffHeader, 0, 11), 0, 11, false},
        // The walk reads through a 1 MiB buffer: a chunk header across its end, and a chunk that
        // skips past all of it.
        LayoutCase{"RIFF chunk header across the read buffer",
                   Concat({kRiffHeader, Chunk("pad ", kBufferBytes - 12, kBufferBytes - 12), Chunk("data", 2000, 0),
                           kStream}),
                   kBufferBytes + 16, 2000, false},  // its header at 2^20 + 8, 4 bytes before the end
        LayoutCase{"RIFF chunk longer than the read buffer",
                   Concat({kRiffHeader, Chunk("big ", 3 * kBufferBytes + 1, 3 * kBufferBytes + 2), Chunk("data", 2000, 0),
                           kStream}),
                   3 * kBufferBytes + 30, 2000, false},
        LayoutCase{"RIFF data after a thousand empty chunks",
                   Concat({kRiffHeader, Bytes(8000, 0), Chunk("data", 2000, 0), kStream}), 8020, 2000, false},
        LayoutCase{"RIFF empty data chunk among empty chunks",
                   Concat({kRiffHeader, Bytes(80, 0), Chunk("data", 0, 0), Bytes(80, 0), kStream}), 100, 0, false}),
    kt_test::CaseName());

// An APEv2 tag at the end of the audio (before an ID3v1 tag, or at the file's end) belongs to the
// tail: no cut reaches it and Extract keeps it. Every source still saves back unchanged.
constexpr uint32_t kHasHeader = 0x80000000u;

// 32 bytes: "APETAGEX", version 2000, size, item count, flags, 8 reserved bytes.
Bytes ApeFrame(uint32_t size, uint32_t flags) {
  // The item count is fixed at 1, also where a case uses this alone as a footer with a false size.
  return Concat({Text("APETAGEX"), Le32(2000), Le32(size), Le32(1), Le32(flags), Bytes(8, 0x00)});
}

// One item ("Title" = "Kelvane") and a footer, with a header in front when asked for.
Bytes ApeTag(bool withHeader) {
  const Bytes item = Concat({Le32(7), Le32(0), Text("Title"), Bytes{0x00}, Text("Kelvane")});
  // The size counts the items and the footer but not a header: 21 + 32 = 53.
  const uint32_t size = static_cast<uint32_t>(item.size()) + 32;
  // A reader coming from the end meets the footer first, and only this flag tells it that 32 more
  // bytes stand before the items. The whole tag is then 85 bytes, not 53.
  const Bytes footer = ApeFrame(size, withHeader ? kHasHeader : 0);
  if (!withHeader) return Concat({item, footer});
  return Concat({ApeFrame(size, kHasHeader | 0x20000000u), item, footer});
}

const Bytes kApeStream = kt_test::FrameStream(10, 418);  // 4180 bytes
const Bytes kId3v2 = kt_test::Id3v2Tag(40);           // 50 bytes
// 21 bytes of item and 32 of footer, 53 in all, for the cases where the tag stays part of the
// data.
const uint32_t kApeBytes = static_cast<uint32_t>(ApeTag(false).size());

struct ApeCase {
  // Becomes part of the GoogleTest test name through the lambda below, so it must be unique and
  // hold only letters, digits and underscores.
  const char* name;
  Bytes source;
  uint32_t dataOffset;
  // With dataOffset it must stay within source, since the test slices source by both.
  uint32_t dataLength;
};

class ApeTagTest : public testing::TestWithParam<ApeCase> {
 protected:
  // Both members outlive the test body's locals, so the work file is destroyed before either of
  // them.
  kt_test::TempDir m_dir;
  kt_test::ProgramDirScope m_program;
};

TEST_P(ApeTagTest, EndsTheDataWhereTheTagBegins) {
  const ApeCase& c = GetParam();
  kt_test::WriteFile(m_dir / "src.mp3", c.source);
  {
    // The block destroys this CFile before the work file opens the same path.
    CFile file;
    ASSERT_TRUE(file.Open(m_dir / "src.mp3", CFile::modeRead));
    const StreamLayout layout = DetectLayout(file);
    EXPECT_EQ(layout.dataOffset, c.dataOffset) << c.name;
    EXPECT_EQ(layout.dataLength, c.dataLength) << c.name;
  }
  CMpegWorkFile work;
  ASSERT_EQ(work.Open(m_dir / "src.mp3"), 1) << c.name;
  // Ties the work file to the layout: its data must be exactly that range, which is empty when the
  // tag is the whole data.
  EXPECT_EQ(kt_test::DataBytesOf(work), kt_test::Slice(c.source, c.dataOffset, c.dataOffset + c.dataLength))
      << c.name;
  ASSERT_EQ(work.Save(m_dir / "saved.mp3"), 1) << c.name;
  // Comparing whole files shows that the bytes outside the data, the ID3v2 tag in front and the
  // tags behind, survive too.
  EXPECT_EQ(kt_test::ReadFile(m_dir / "saved.mp3"), c.source) << c.name << ": saved back unchanged";
}

// Audio starts at 12 + 8 = 20. No pad byte is added, even for the odd payload of 4180 + 53 = 4233
// bytes.
Bytes RiffAround(const Bytes& payload) {
  return Concat({kRiffHeader, Text("data"), Le32(static_cast<uint32_t>(payload.size())), payload});
}

// The false footers probe the bounds. In 102 bytes a size of 60 would start the tag at 42, before
// the data's start at 50. 0xFFFFFFF0 plus a 32-byte header would wrap to 16 in 32 bits and pass
// for a small tag. 31 cannot even hold the footer. Each leaves the 32 bytes in the data.
INSTANTIATE_TEST_SUITE_P(
    Sources, ApeTagTest,
    testing::Values(
        ApeCase{"footer_only_at_the_end", Concat({kApeStream, ApeTag(false)}), 0, 4180},
        ApeCase{"with_header_before_id3v1", Concat({kApeStream, ApeTag(true), kTag}), 0, 4180},
        ApeCase{"behind_id3v2_before_id3v1", Concat({kId3v2, kApeStream, ApeTag(false), kTag}), 50, 4180},
        ApeCase{"tag_is_the_whole_data", Concat({kId3v2, ApeTag(true)}), 50, 0},
        // The tag would begin inside the ID3v2 tag: it is none.
        ApeCase{"reaching_before_the_data_start", Concat({kId3v2, kt_test::FrameStream(1, 20), ApeFrame(60, 0)}), 50, 52},
        ApeCase{"size_past_the_start_of_the_file", Concat({kApeStream, ApeFrame(0xFFFFFFF0u, kHasHeader)}), 0,
                4180 + 32},
        ApeCase{"size_less_than_its_footer", Concat({kApeStream, ApeFrame(31, 0)}), 0, 4180 + 32},
        ApeCase{"followed_by_other_bytes", Concat({kApeStream, ApeTag(false), Bytes(5, 0x00)}), 0,
                4180 + kApeBytes + 5},
        ApeCase{"riff_data_keeps_it", RiffAround(Concat({kApeStream, ApeTag(false)})), 20, 4180 + kApeBytes}),
    [](const testing::TestParamInfo<ApeCase>& param_info) { return std::string(param_info.param.name); });

// Millions of empty chunks, as a sparse file of zeros behind a RIFF header gives them: the walk
// ends at the last whole chunk header.
TEST(DetectLayoutOfManyChunks, EmptyChunksFillingAQuarterGiBEndAtTheLastWholeHeader) {
  kt_test::TempDir dir;
  const std::string path = dir / "zero chunks.wav";
  const uint64_t length = uint64_t{256} << 20;
  kt_test::WriteFile(path, kRiffHeader);
  // The file must exist before it can be resized. The added bytes read as zero, and each 8 of them
  // form a chunk with a zero id and size 0, so the walk advances by its header alone.
  std::filesystem::resize_file(path, length);
  CFile file;
  ASSERT_TRUE(file.Open(path, CFile::modeRead));
  const StreamLayout layout = DetectLayout(file);
  // 12 + 8 × 33554430 = 268435452; the 4 bytes after it are no whole header.
  EXPECT_EQ(layout.dataOffset, 268435452u);
  EXPECT_EQ(layout.dataLength, length) << "no data chunk, no ID3v1 tag: the whole file";
}

}  // namespace
