// An APEv2 tag at the end of the audio (before an ID3v1 tag, or at the file's end) belongs to the
// tail: no cut reaches it and Extract keeps it. Every source still saves back unchanged.
#include <gtest/gtest.h>

#include "engine/mpeg_work_file.h"
#include "engine/stream_layout.h"
#include "framework/file.h"
#include "support/test_files.h"

using kt_test::Bytes;
using kt_test::Concat;

namespace {

Bytes Text(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }

Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

constexpr uint32_t kHasHeader = 0x80000000u;

// 32 bytes: "APETAGEX", version 2000, size, item count, flags, 8 reserved bytes.
Bytes ApeFrame(uint32_t size, uint32_t flags) {
  return Concat({Text("APETAGEX"), Le32(2000), Le32(size), Le32(1), Le32(flags), Bytes(8, 0x00)});
}

// One item ("Title" = "Kelvane") and a footer, with a header in front when asked for.
Bytes ApeTag(bool withHeader) {
  const Bytes item = Concat({Le32(7), Le32(0), Text("Title"), Bytes{0x00}, Text("Kelvane")});
  const uint32_t size = static_cast<uint32_t>(item.size()) + 32;
  const Bytes footer = ApeFrame(size, withHeader ? kHasHeader : 0);
  if (!withHeader) return Concat({item, footer});
  return Concat({ApeFrame(size, kHasHeader | 0x20000000u), item, footer});
}

const Bytes kStream = kt_test::FrameStream(10, 418);  // 4180 bytes
const Bytes kId3v1 = kt_test::Id3v1Tag("T", "A", "B", "2001", "C", 3);
const Bytes kId3v2 = kt_test::Id3v2Tag(40);           // 50 bytes
const uint32_t kApeBytes = static_cast<uint32_t>(ApeTag(false).size());

struct ApeCase {
  const char* name;
  Bytes source;
  uint32_t dataOffset;
  uint32_t dataLength;
};

class ApeTagTest : public testing::TestWithParam<ApeCase> {
 protected:
  kt_test::TempDir m_dir;
  kt_test::ProgramDirScope m_program;
};

TEST_P(ApeTagTest, EndsTheDataWhereTheTagBegins) {
  const ApeCase& c = GetParam();
  kt_test::WriteFile(m_dir / "src.mp3", c.source);
  {
    CFile file;
    ASSERT_TRUE(file.Open(m_dir / "src.mp3", CFile::modeRead));
    const StreamLayout layout = DetectLayout(file);
    EXPECT_EQ(layout.dataOffset, c.dataOffset) << c.name;
    EXPECT_EQ(layout.dataLength, c.dataLength) << c.name;
  }
  CMpegWorkFile work;
  ASSERT_EQ(work.Open(m_dir / "src.mp3"), 1) << c.name;
  EXPECT_EQ(kt_test::ReadFile(work.m_dataPath), kt_test::Slice(c.source, c.dataOffset, c.dataOffset + c.dataLength))
      << c.name;
  ASSERT_EQ(work.Save(m_dir / "saved.mp3"), 1) << c.name;
  EXPECT_EQ(kt_test::ReadFile(m_dir / "saved.mp3"), c.source) << c.name << ": saved back unchanged";
}

Bytes RiffAround(const Bytes& payload) {
  return Concat({Text("RIFF"), Le32(0), Text("WAVE"), Text("data"), Le32(static_cast<uint32_t>(payload.size())),
                 payload});
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ApeTagTest,
    testing::Values(
        ApeCase{"footer_only_at_the_end", Concat({kStream, ApeTag(false)}), 0, 4180},
        ApeCase{"with_header_before_id3v1", Concat({kStream, ApeTag(true), kId3v1}), 0, 4180},
        ApeCase{"behind_id3v2_before_id3v1", Concat({kId3v2, kStream, ApeTag(false), kId3v1}), 50, 4180},
        ApeCase{"tag_is_the_whole_data", Concat({kId3v2, ApeTag(true)}), 50, 0},
        // The tag would begin inside the ID3v2 tag: it is none.
        ApeCase{"reaching_before_the_data_start", Concat({kId3v2, Bytes(20, 0x00), ApeFrame(60, 0)}), 50, 52},
        ApeCase{"size_past_the_start_of_the_file", Concat({kStream, ApeFrame(0xFFFFFFF0u, kHasHeader)}), 0,
                4180 + 32},
        ApeCase{"size_less_than_its_footer", Concat({kStream, ApeFrame(31, 0)}), 0, 4180 + 32},
        ApeCase{"followed_by_other_bytes", Concat({kStream, ApeTag(false), Bytes(5, 0x00)}), 0,
                4180 + kApeBytes + 5},
        ApeCase{"riff_data_keeps_it", RiffAround(Concat({kStream, ApeTag(false)})), 20, 4180 + kApeBytes}),
    [](const testing::TestParamInfo<ApeCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace
