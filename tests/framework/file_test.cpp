/*
 * Checks CFile against real files in a temporary folder: one open at a time per file, what each
 * mode creates or truncates, how seeks and short reads behave, and which reason a refused open
 * gives. Copies between two files are run over a table of cases and checked by positions, length
 * and content. Faults are injected through a hook that lives outside the CFile objects, so a test
 * that installs one has to remove it by setting a null hook. The last test changes the process's
 * own descriptor limit and puts it back.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include "framework/file.h"
#include "support/case_names.h"
#include "support/test_files.h"

using kt_test::Bytes;

TEST(FileTest, SecondOpenOfAHeldFileFailsAndACreateTruncatesNothing) {
  kt_test::TempDir dir;
  std::string path = dir / "held";
  kt_test::WriteFile(path, Bytes{1, 2, 3});
  CFile holder;
  ASSERT_TRUE(holder.Open(path, CFile::modeRead));
  // The casts give the list a single element type, which the loop needs because combined modes
  // need not have the type of a single one. The create mode is the risky one: it must be refused
  // before it truncates, or the three bytes compared below would be gone.
  for (unsigned mode : {unsigned(CFile::modeRead), unsigned(CFile::modeReadWrite), unsigned(CFile::modeWrite),
                        unsigned(CFile::modeCreate | CFile::modeWrite)}) {
    CFile other;
    CFileException error;
    EXPECT_FALSE(other.Open(path, mode, &error)) << "mode " << mode;
    EXPECT_EQ(error.GetError(), EBUSY);
  }
  // Closing ends the exclusion, so the content can be compared and the same path opened again.
  holder.Close();
  EXPECT_EQ(kt_test::ReadFile(path), (Bytes{1, 2, 3}));
  CFile again;
  EXPECT_TRUE(again.Open(path, CFile::modeRead));
}

// One file goes through the modes in turn, each step relying on the bytes the one before left: 6
// written, 2 appended, read back, then truncated to 0.
TEST(FileTest, ModesCreateTruncateAndKeepAsDocumented) {
  kt_test::TempDir dir;
  std::string path = dir / "f";
  CFile file;
  EXPECT_FALSE(file.Open(path, CFile::modeReadWrite)) << "read-write never creates";
  EXPECT_FALSE(file.Open(path, CFile::modeWrite)) << "write never creates";
  ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeWrite));
  file.Write("abcdef", 6);
  file.Close();
  // Write mode without create keeps the content, so the end is at 6 and the two new bytes make
  // "abcdefgh".
  ASSERT_TRUE(file.Open(path, CFile::modeWrite));
  EXPECT_EQ(file.Seek(0, CFile::end), 6u);
  file.Write("gh", 2);
  file.Close();
  ASSERT_TRUE(file.Open(path, CFile::modeReadWrite));
  EXPECT_EQ(file.GetLength(), 8u);
  EXPECT_EQ(file.Seek(2, CFile::begin), 2u);
  // Relative to the position just set: 2 + 3 = 5. The next seek counts back from the end: 8 - 1 =
  // 7, the place of the 'h'.
  EXPECT_EQ(file.Seek(3, CFile::current), 5u);
  EXPECT_EQ(file.Seek(-1, CFile::end), 7u);
  char buffer[16] = {};
  // A read near the end returns the bytes there are, here 1 of 16, and at the end 0. Neither is an
  // error.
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
  // The system's own open succeeds on a directory opened for reading, so this refusal has to be
  // made on purpose. The error object is used again, and its ENOENT must be replaced.
  EXPECT_FALSE(file.Open(dir.path(), CFile::modeRead, &error));
  EXPECT_EQ(error.GetError(), EISDIR);
  EXPECT_FALSE(file.IsOpen());
}


TEST(FileTest, InjectedFaultsFailTheNamedCall) {
  kt_test::TempDir dir;
  kt_test::WriteFile(dir / "a", Bytes{1, 2});
  // The hook is asked before an operation and returns the errno to fail with, or 0 to let it go
  // on. Here opening works and only reading fails.
  SetFileFaultHook([](FileOp op, const std::string&) { return op == FileOp::Read ? EIO : 0; });
  CFile file;
  ASSERT_TRUE(file.Open(dir / "a", CFile::modeRead));
  char c;
  // Once a file is open, failures are raised as exceptions, while Open returns false and fills in
  // the error it was handed.
  EXPECT_THROW(file.Read(&c, 1), CFileException);
  // Replaces the first hook. The folder is writable and the name unused, so ENOSPC can only come
  // from the injected fault.
  SetFileFaultHook([](FileOp op, const std::string&) { return op == FileOp::Open ? ENOSPC : 0; });
  CFile other;
  CFileException error;
  EXPECT_FALSE(other.Open(dir / "b", CFile::modeCreate | CFile::modeWrite, &error));
  EXPECT_EQ(error.GetError(), ENOSPC);
  // A hook left installed would fail the file operations of tests run later in this process.
  SetFileFaultHook(nullptr);
}

// A blocking open of a pipe for reading waits until somebody opens it for writing. Nobody does
// here, so an open without care for this would hang the test rather than fail it.
TEST(FileTest, PipesAndDevicesAreRefusedWithoutBlocking) {
  kt_test::TempDir dir;
  std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo, std::string("/dev/null")}) {
    for (unsigned mode : {unsigned(CFile::modeRead), unsigned(CFile::modeCreate | CFile::modeWrite)}) {
      CFile file;
      CFileException error;
      EXPECT_FALSE(file.Open(path, mode, &error)) << path << " mode " << mode;
      EXPECT_FALSE(error.GetReason().empty()) << path;
    }
  }
  CFile file;
  CFileException error;
  EXPECT_FALSE(file.Open(fifo, CFile::modeRead, &error));
  EXPECT_EQ(error.GetReason(), "not a regular file");
}

namespace {

// A copy from the source's position to the destination's, over files made for the case.
struct CopyCase {
  const char* name;
  size_t sourceBytes;
  uint64_t readFrom;     // the source's position before the copy
  size_t destBytes;      // bytes the destination holds already; the copy starts at its end
  uint64_t count;
  uint64_t copied;       // worked out by hand: the bytes that exist from readFrom, at most count
};
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

// 251 is prime and fits no block size: bytes 4096 apart differ by 80 modulo 251, so a block copied
// from the wrong place shows up. The salt sets the start value, which keeps source and destination
// bytes apart.
Bytes Pattern(size_t size, uint8_t salt) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i + salt) % 251);
  return bytes;
}

class CopyFromTest : public testing::TestWithParam<CopyCase> {};

}  // namespace

TEST_P(CopyFromTest, CopiesTheBytesThatExistAndAdvancesBothPositions) {
  const CopyCase& c = GetParam();
  kt_test::TempDir dir;
  const Bytes source = Pattern(c.sourceBytes, 3);
  const Bytes before = Pattern(c.destBytes, 100);
  kt_test::WriteFile(dir / "from", source);
  kt_test::WriteFile(dir / "to", before);
  CFile from, to;
  ASSERT_TRUE(from.Open(dir / "from", CFile::modeRead));
  ASSERT_TRUE(to.Open(dir / "to", CFile::modeWrite));
  from.Seek(static_cast<int64_t>(c.readFrom), CFile::begin);
  // The copy starts at the destination's position, so this seek is what keeps the bytes already
  // there.
  to.Seek(0, CFile::end);
  EXPECT_EQ(to.CopyFrom(from, c.count), c.copied) << c.name;
  // Seeking by 0 from the current place reports the position without moving it. Both files must
  // have advanced by the bytes copied, not by the bytes asked for.
  EXPECT_EQ(from.Seek(0, CFile::current), c.readFrom + c.copied) << c.name;
  EXPECT_EQ(to.Seek(0, CFile::current), c.destBytes + c.copied) << c.name;
  EXPECT_EQ(to.GetLength(), c.destBytes + c.copied) << c.name << ": the size is the bytes written";
  to.Close();
  const size_t start = static_cast<size_t>(c.readFrom);
  // In the case "middle" the destination holds 100, 101 and the source gives its bytes 4 to 6,
  // which are 7, 8, 9. The result is 100, 101, 7, 8, 9, with a length of 5.
  EXPECT_EQ(kt_test::ReadFile(dir / "to"), kt_test::Concat({before, kt_test::Slice(source, start, start + c.copied)}))
      << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Copies, CopyFromTest,
    testing::Values(
        // 3 MiB + 5: several pipe-fulls and a short last one.
        CopyCase{"whole", 3 * 1048576 + 5, 0, 0, 3 * 1048576 + 5, 3 * 1048576 + 5},
        CopyCase{"middle", 10, 4, 2, 3, 3},
        CopyCase{"past the end", 10, 6, 0, 100, 4},
        CopyCase{"past the end, large", 1048576 + 7, 1048576, 5, 0xFFFFFFFFu, 7},
        CopyCase{"nothing asked", 10, 2, 3, 0, 0},
        CopyCase{"from the end", 10, 10, 0, 5, 0}),
    kt_test::CaseName());

// A copy involves two files, so the exception's path is the only thing that tells the user which
// of them failed.
TEST(FileTest, CopyFaultsNameTheFileThatFailed) {
  kt_test::TempDir dir;
  kt_test::WriteFile(dir / "from", Pattern(5000, 1));
  for (FileOp failing : {FileOp::Read, FileOp::Write}) {
    const std::string failingPath = dir / (failing == FileOp::Read ? "from" : "to");
    CFile from, to;
    ASSERT_TRUE(from.Open(dir / "from", CFile::modeRead));
    ASSERT_TRUE(to.Open(dir / "to", CFile::modeCreate | CFile::modeWrite));
    // Installed after both opens, so that the hook meets only the copy's own reads and writes.
    SetFileFaultHook([failing](FileOp op, const std::string&) { return op == failing ? EIO : 0; });
    try {
      to.CopyFrom(from, 5000);
      // Reached only if nothing was thrown. The try block stands in for EXPECT_THROW because the
      // exception's path and error are examined too.
      ADD_FAILURE() << failingPath << ": the copy did not raise";
    } catch (const CFileException& error) {
      EXPECT_EQ(error.GetPath(), failingPath);
      EXPECT_EQ(error.GetError(), EIO) << failingPath;
    }
    SetFileFaultHook(nullptr);
    EXPECT_EQ(to.GetLength(), 0u) << failingPath << ": nothing is written before the fault";
  }
}

// Each file the data reads holds a descriptor: a run may have as many as the system lets it.
TEST(FileTest, TheOpenFileLimitIsRaisedToTheHardLimit) {
  rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Kept for restoring at the end, as the limit belongs to the whole process and later tests open
  // files too.
  const rlimit asFound = limit;
  // Lowers the soft limit first, so there is something to raise even where it already equals the
  // hard one. A hard limit of 64 or less is left alone, as the soft limit may not exceed it.
  if (limit.rlim_max > 64) limit.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  RaiseOpenFileLimit();
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(limit.rlim_cur, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &asFound);
}
