// Holds on working files: made new and never through a link, in use while a live run holds them,
// cleared once nobody does.
#include <cstdio>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "framework/file.h"
#include "support/test_files.h"

using kt_test::Bytes;
namespace fs = std::filesystem;

namespace {

// Another run's hold on a file: a shared flock on a descriptor of its own.
class ForeignHold {
 public:
  // A flock belongs to the open file description, not to the process. This separate open therefore
  // conflicts with the locks of the code under test as another process's would, without starting
  // one. LOCK_NB makes a refused lock return at once instead of hanging the test.
  explicit ForeignHold(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    m_holding = m_fd >= 0 && ::flock(m_fd, LOCK_SH | LOCK_NB) == 0;
  }
  ~ForeignHold() {
    // Closing the only descriptor of this open also drops its flock, so no explicit unlock is
    // needed.
    if (m_fd >= 0) ::close(m_fd);
  }
  // A copy would close the same descriptor a second time, perhaps after the number was given to
  // another file.
  ForeignHold(const ForeignHold&) = delete;
  ForeignHold& operator=(const ForeignHold&) = delete;
  bool holding() const { return m_holding; }

 private:
  int m_fd;
  bool m_holding = false;
};

class FileHoldTest : public ::testing::Test {
 protected:
  // Holds outlive the test's own objects, and HeldFileCount is compared with exact numbers, so
  // each test must leave none. The destructor's body runs before the members are destroyed, so the
  // holds end while m_dir still exists.
  ~FileHoldTest() override { ReleaseAllHolds(); }
  kt_test::TempDir m_dir;
};

TEST_F(FileHoldTest, AHeldFileIsNewPrivateAndOpensOnlyOnceInThisRun) {
  const std::string path = m_dir / "~a.tdt";
  ASSERT_TRUE(kt_test::HoldNewFile(path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permissions with the setuid, setgid and sticky
  // bits: read and write for the owner, nothing else.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(IsHeldByThisRun(path));

  CFile writer;
  ASSERT_TRUE(writer.Open(path, CFile::modeCreate | CFile::modeWrite)) << "the holder's own open";
  CFile second;
  CFileException error;
  // The hold lets this run open the file, but does not lift the rule of one open at a time: even a
  // reader gets EBUSY until writer is closed.
  EXPECT_FALSE(second.Open(path, CFile::modeRead, &error)) << "still one open at a time";
  EXPECT_EQ(error.GetError(), EBUSY);
  writer.Close();
  EXPECT_TRUE(second.Open(path, CFile::modeRead));

  CFileException taken;
  EXPECT_FALSE(kt_test::HoldNewFile(path, &taken)) << "an existing name is never taken over";
  EXPECT_EQ(taken.GetError(), EEXIST);
}

TEST_F(FileHoldTest, AFileAnotherRunHoldsIsInUse) {
  const std::string path = m_dir / "~b.thd";
  kt_test::WriteFile(path, Bytes{7});
  ForeignHold other(path);
  ASSERT_TRUE(other.holding());
  EXPECT_FALSE(IsHeldByThisRun(path));
  EXPECT_FALSE(RemoveUnlessHeld(path));
  CFile open;
  // The refusal must come before any truncation. An open that emptied the file first and then
  // looked for holds would lose the byte 7 checked below.
  EXPECT_FALSE(open.Open(path, CFile::modeCreate | CFile::modeWrite)) << "nobody else truncates it";
  EXPECT_EQ(kt_test::ReadFile(path), Bytes{7});
}

TEST_F(FileHoldTest, AFileNobodyHoldsIsStaleAndRemoved) {
  const std::string path = m_dir / "~c.ttl";
  kt_test::WriteFile(path, Bytes{1});
  // The result tells whether the name is free afterwards: true for a removed file and for one that
  // was never there, false for whatever stays.
  EXPECT_TRUE(RemoveUnlessHeld(path));
  EXPECT_FALSE(kt_test::FileExists(path));
  EXPECT_TRUE(RemoveUnlessHeld(path)) << "a missing name is free";
}

TEST_F(FileHoldTest, AFileThisRunHoldsIsNotTakenForStale) {
  const std::string path = m_dir / "~d.tdt";
  ASSERT_TRUE(kt_test::HoldNewFile(path));
  EXPECT_FALSE(RemoveUnlessHeld(path));
  // Ends the hold and deletes the file together, which is why the count falls to 0.
  RemoveHeldFile(path);
  EXPECT_FALSE(kt_test::FileExists(path));
  EXPECT_EQ(HeldFileCount(), 0u);
}

// Covers a link to an existing file and one to a missing file. The second matters because a plain
// creating open follows a dangling link and makes its target.
TEST_F(FileHoldTest, APlantedLinkIsNeverFollowedAndGoesAsStale) {
  const std::string victim = m_dir / "victim";
  kt_test::WriteFile(victim, Bytes{9, 9});
  ::chmod(victim.c_str(), 0600);
  const std::string link = m_dir / "~e.thd";
  fs::create_symlink(victim, link);
  const std::string dangling = m_dir / "~f.thd";
  fs::create_symlink(m_dir / "made-through-the-link", dangling);

  for (const std::string& name : {link, dangling}) {
    CFileException error;
    EXPECT_FALSE(kt_test::HoldNewFile(name, &error)) << name;
    EXPECT_EQ(error.GetError(), EEXIST);
    // Removal acts on the link itself, not on what it points to. Only then is the name free for
    // the new hold two lines down.
    EXPECT_TRUE(RemoveUnlessHeld(name)) << name;
    EXPECT_FALSE(fs::is_symlink(name)) << name;
    EXPECT_TRUE(kt_test::HoldNewFile(name)) << name;
  }
  EXPECT_EQ(kt_test::ReadFile(victim), (Bytes{9, 9}));
  struct stat st {};
  ASSERT_EQ(::stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // This target would exist if any of the calls above had created a file through the dangling
  // link.
  EXPECT_FALSE(kt_test::FileExists(m_dir / "made-through-the-link"));
}

TEST_F(FileHoldTest, AFolderAtTheNameStays) {
  const std::string folder = m_dir / "~g.tdt";
  fs::create_directory(folder);
  EXPECT_FALSE(RemoveUnlessHeld(folder));
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(FileHoldTest, HoldsOfRemovedOrReplacedFilesEnd) {
  const std::string first = m_dir / "~h.tdt", second = m_dir / "~$1Ah";
  ASSERT_TRUE(kt_test::HoldNewFile(first));
  ASSERT_TRUE(kt_test::HoldNewFile(second));
  EXPECT_EQ(HeldFileCount(), 2u);
  // The rename leaves the old file without a name, so its hold ends and the count goes from 2 to
  // 1. The other file keeps its hold under the new name.
  ASSERT_EQ(std::rename(second.c_str(), first.c_str()), 0);  // a command's new data file replaces the old
  EXPECT_EQ(HeldFileCount(), 1u);
  EXPECT_TRUE(IsHeldByThisRun(first)) << "the hold follows the file to its new name";
  ReleaseAllHolds();
  EXPECT_FALSE(IsHeldByThisRun(first));
  EXPECT_TRUE(kt_test::FileExists(first)) << "ending the holds removes nothing";
}

}  // namespace
