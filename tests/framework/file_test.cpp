#include <gtest/gtest.h>

#include <sys/stat.h>

#include "framework/file.h"
#include "support/test_files.h"

using kt_test::Bytes;

TEST(FileTest, SecondOpenOfAHeldFileFailsAndACreateTruncatesNothing) {
  kt_test::TempDir dir;
  std::string path = dir / "held";
  kt_test::WriteFile(path, Bytes{1, 2, 3});
  CFile holder;
  ASSERT_TRUE(holder.Open(path, CFile::modeRead | CFile::typeBinary));
  for (unsigned mode : {unsigned(CFile::modeRead), unsigned(CFile::modeReadWrite), unsigned(CFile::modeWrite),
                        unsigned(CFile::modeCreate | CFile::modeWrite)}) {
    CFile other;
    CFileException error;
    EXPECT_FALSE(other.Open(path, mode | CFile::typeBinary, &error)) << "mode " << mode;
    EXPECT_EQ(error.GetError(), EBUSY);
  }
  holder.Close();
  EXPECT_EQ(kt_test::ReadFile(path), (Bytes{1, 2, 3}));
  CFile again;
  EXPECT_TRUE(again.Open(path, CFile::modeRead));
}

TEST(FileTest, ModesCreateTruncateAndKeepAsDocumented) {
  kt_test::TempDir dir;
  std::string path = dir / "f";
  CFile file;
  EXPECT_FALSE(file.Open(path, CFile::modeReadWrite)) << "read-write never creates";
  EXPECT_FALSE(file.Open(path, CFile::modeWrite)) << "write never creates";
  ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeWrite));
  file.Write("abcdef", 6);
  file.Close();
  ASSERT_TRUE(file.Open(path, CFile::modeWrite));
  EXPECT_EQ(file.Seek(0, CFile::end), 6u);
  file.Write("gh", 2);
  file.Close();
  ASSERT_TRUE(file.Open(path, CFile::modeReadWrite));
  EXPECT_EQ(file.GetLength(), 8u);
  EXPECT_EQ(file.Seek(2, CFile::begin), 2u);
  EXPECT_EQ(file.Seek(3, CFile::current), 5u);
  EXPECT_EQ(file.Seek(-1, CFile::end), 7u);
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 1u);
  EXPECT_EQ(buffer[0], 'h');
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
  file.Close();
  ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeWrite));
  EXPECT_EQ(file.GetLength(), 0u);
}

TEST(FileTest, FailedOpensReturnFalseWithTheReason) {
  kt_test::TempDir dir;
  CFile file;
  CFileException error;
  EXPECT_FALSE(file.Open(dir / "missing", CFile::modeRead, &error));
  EXPECT_EQ(error.GetError(), ENOENT);
  EXPECT_EQ(error.GetPath(), dir / "missing");
  EXPECT_FALSE(file.Open(dir.path(), CFile::modeRead, &error));
  EXPECT_EQ(error.GetError(), EISDIR);
  EXPECT_FALSE(file.IsOpen());
}

TEST(FileTest, RemoveAndRenameRaiseOnFailure) {
  kt_test::TempDir dir;
  EXPECT_THROW(CFile::Remove(dir / "missing"), CFileException);
  EXPECT_THROW(CFile::Rename(dir / "missing", dir / "other"), CFileException);
  kt_test::WriteFile(dir / "a", Bytes{7});
  CFile::Rename(dir / "a", dir / "b");
  EXPECT_EQ(kt_test::ReadFile(dir / "b"), Bytes{7});
  CFile::Remove(dir / "b");
  EXPECT_FALSE(kt_test::FileExists(dir / "b"));
}

TEST(FileTest, InjectedFaultsFailTheNamedCall) {
  kt_test::TempDir dir;
  kt_test::WriteFile(dir / "a", Bytes{1, 2});
  SetFileFaultHook([](FileOp op, const std::string&) { return op == FileOp::Read ? EIO : 0; });
  CFile file;
  ASSERT_TRUE(file.Open(dir / "a", CFile::modeRead));
  char c;
  EXPECT_THROW(file.Read(&c, 1), CFileException);
  SetFileFaultHook([](FileOp op, const std::string&) { return op == FileOp::Open ? ENOSPC : 0; });
  CFile other;
  CFileException error;
  EXPECT_FALSE(other.Open(dir / "b", CFile::modeCreate | CFile::modeWrite, &error));
  EXPECT_EQ(error.GetError(), ENOSPC);
  SetFileFaultHook(nullptr);
}

TEST(FileTest, PipesAndDevicesAreRefusedWithoutBlocking) {
  kt_test::TempDir dir;
  std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/null")}) {
    for (unsigned mode : {unsigned(CFile::modeRead), unsigned(CFile::modeCreate | CFile::modeWrite)}) {
      CFile file;
      CFileException error;
      EXPECT_FALSE(file.Open(path, mode | CFile::typeBinary, &error)) << path << " mode " << mode;
      EXPECT_FALSE(error.GetReason().empty()) << path;
    }
  }
  CFile file;
  CFileException error;
  EXPECT_FALSE(file.Open(fifo, CFile::modeRead, &error));
  EXPECT_EQ(error.GetReason(), "not a regular file");
}
