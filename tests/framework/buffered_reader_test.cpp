#include "framework/buffered_reader.h"

#include <gtest/gtest.h>

#include "framework/file.h"
#include "support/test_files.h"

namespace {

constexpr size_t kBuffer = BufferedReader::kBufferBytes;

// Byte i of the file is i mod 251, so every place shows where it came from.
kt_test::Bytes Numbered(size_t length) {
  kt_test::Bytes bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  return bytes;
}

class BufferedReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kt_test::WriteFile(m_dir / "numbered", Numbered(m_length));
    ASSERT_TRUE(m_file.Open(m_dir / "numbered", CFile::modeRead));
  }
  const size_t m_length = 3 * kBuffer + 100;
  kt_test::TempDir m_dir;
  CFile m_file;
};

TEST_F(BufferedReaderTest, PeeksAcrossTheBuffersEndAndSkipsPastIt) {
  BufferedReader reader(m_file, 5);
  ASSERT_NE(reader.Peek(8), nullptr);
  EXPECT_EQ(reader.Peek(8)[0], 5);
  EXPECT_EQ(reader.Buffered(), kBuffer);

  reader.Skip(kBuffer - 4);  // 4 bytes before the buffer's end: the next peek moves them
  const uint8_t* across = reader.Peek(8);
  ASSERT_NE(across, nullptr);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(across[i], (kBuffer + 1 + i) % 251) << i;
  EXPECT_EQ(reader.Position(), kBuffer + 1);

  reader.Skip(2 * kBuffer);  // far past what is buffered: the file is positioned once
  ASSERT_NE(reader.Peek(1), nullptr);
  EXPECT_EQ(reader.Position(), 3 * kBuffer + 1);
  EXPECT_EQ(reader.Peek(1)[0], (3 * kBuffer + 1) % 251);
}

TEST_F(BufferedReaderTest, GivesNothingWhereTheFileEndsFirst) {
  BufferedReader reader(m_file, m_length - 7);
  EXPECT_EQ(reader.Peek(8), nullptr) << "7 bytes are left";
  ASSERT_NE(reader.Peek(7), nullptr);
  EXPECT_EQ(reader.Peek(7)[6], (m_length - 1) % 251);
  reader.Skip(1000);
  EXPECT_EQ(reader.Peek(1), nullptr) << "past the end";
  EXPECT_EQ(reader.Position(), m_length + 993);
  EXPECT_EQ(reader.Peek(kBuffer + 1), nullptr) << "more than the buffer holds";
}

}  // namespace
