// The save-by-replace routine: the target holds its whole old or whole new content, whatever
// fails; never through a planted link, never over a non-regular file; mode and owner kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "framework/file.h"
#include "framework/replace_file.h"
#include "support/cli_runner.h"
#include "support/io_faults.h"
#include "support/test_files.h"

using kt_test::Bytes;
namespace fs = std::filesystem;

namespace {

// The two contents differ in length and in bytes, so a truncated or mixed target equals neither of
// them.
const Bytes kOld = {1, 2, 3};
const Bytes kNew(300000, 0x5A);

// A writer that puts bytes into the new file through the file layer, as Save does.
ContentWriter Writing(const Bytes& bytes) {
  return [bytes](CFile& file) {
    file.Write(bytes.data(), bytes.size());
    return Outcome();
  };
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  ReplaceFileTest() { kt_test::WriteFile(m_target, kOld); }
  ~ReplaceFileTest() override { SetFileFaultHook(nullptr); }
  // ReplaceFile to target; a refusal's reason is kept in m_reason for the checks after it.
  bool Replace(const std::string& target, const ContentWriter& write) {
    const Outcome replaced = ReplaceFile(target, write);
    m_reason = replaced ? std::string() : replaced.Why().Reason();
    return static_cast<bool>(replaced);
  }
  std::string NewFileOfThisRun() const { return m_dir / (".t.mp3." + std::to_string(::getpid()) + ".kt-save"); }
  std::vector<std::string> Entries() const { return kt_test::EntriesBesideProgram(m_dir.path()); }

  kt_test::TempDir m_dir;
  // The initializer uses m_dir, so m_dir has to be declared before it.
  std::string m_target = m_dir / "t.mp3";
  std::string m_reason;
};

TEST_F(ReplaceFileTest, ReplacesWholeKeepingTheModeAndLeavesNothingBeside) {
  ASSERT_EQ(::chmod(m_target.c_str(), 0640), 0);
  ASSERT_TRUE(Replace(m_target, Writing(kNew))) << m_reason;
  EXPECT_EQ(kt_test::ReadFile(m_target), kNew);
  struct stat st {};
  ASSERT_EQ(::stat(m_target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"t.mp3"});
  EXPECT_EQ(HeldFileCount(), 0u) << "the saved file is nobody's working file";
}

// Every call of the routine failing in turn: the target is whole, old or new, the result says
// which, and no new file stays beside it.
TEST_F(ReplaceFileTest, EveryCallFailingInTurnLeavesTheTargetWhole) {
  int calls = 0;
  {
    kt_test::IoFaultScope counter;
    ASSERT_TRUE(Replace(m_target, Writing(kNew))) << m_reason;
    calls = counter.Calls();
  }
  std::printf("[ io points ] replace: %d\n", calls);
  ASSERT_GE(calls, 6) << "create, open, write, flush, mode, rename, folder flush";
  for (int n = 1; n <= calls; ++n) {
    kt_test::WriteFile(m_target, kOld);
    bool replaced = false;
    std::string fault;
    {
      kt_test::IoFaultScope injector(n);
      replaced = Replace(m_target, Writing(kNew));
      ASSERT_TRUE(injector.Fired()) << n;
      fault = injector.Describe();
    }
    SCOPED_TRACE(fault + (replaced ? ", replaced" : ", refused: " + m_reason));
    EXPECT_EQ(kt_test::ReadFile(m_target), replaced ? kNew : kOld);
    EXPECT_TRUE(replaced || !m_reason.empty());
    EXPECT_EQ(Entries(), std::vector<std::string>{"t.mp3"}) << "a stray file";
    EXPECT_EQ(HeldFileCount(), 0u);
  }
}

TEST_F(ReplaceFileTest, ALinkPlantedAtTheNewFilesNameIsNeverFollowed) {
  const std::string victim = m_dir / "victim";
  kt_test::WriteFile(victim, Bytes{9});
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  fs::create_symlink(victim, NewFileOfThisRun());
  ASSERT_TRUE(Replace(m_target, Writing(kNew))) << m_reason;
  EXPECT_EQ(kt_test::ReadFile(victim), Bytes{9});
  struct stat st {};
  ASSERT_EQ(::stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::lstat(m_target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the saved name became a link";
  EXPECT_EQ(kt_test::ReadFile(m_target), kNew);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"t.mp3", "victim"}));
}

TEST_F(ReplaceFileTest, ALinkPlantedWhileTheSaveWritesIsNeverRenamedOverTheTarget) {
  const std::string victim = m_dir / "victim";
  kt_test::WriteFile(victim, Bytes{9});
  const std::string planted = NewFileOfThisRun();
  SetFileFaultHook([&](FileOp op, const std::string& path) {
    if (op == FileOp::Flush && path == planted) {
      ::unlink(planted.c_str());
      (void)::symlink(victim.c_str(), planted.c_str());
    }
    return 0;
  });
  EXPECT_FALSE(Replace(m_target, Writing(kNew)));
  SetFileFaultHook(nullptr);
  EXPECT_EQ(m_reason, "the new file was replaced while it was being written");
  EXPECT_EQ(kt_test::ReadFile(m_target), kOld);
  EXPECT_EQ(kt_test::ReadFile(victim), Bytes{9});
}

// Someone who may rename entries in the target's folder swaps the new file's name for a link to
// a victim file at a step after the create. Every step goes through the new file's descriptor:
// the victim keeps its bytes, owner and mode, the save is refused with the reason, the target
// keeps its old content, and the planted link is not renamed over it.
struct SwapPoint {
  const char* name;
  FileOp op;
};
void PrintTo(const SwapPoint& point, std::ostream* os) { *os << point.name; }

class SwappedNewFileTest : public ReplaceFileTest, public ::testing::WithParamInterface<SwapPoint> {};

TEST_P(SwappedNewFileTest, LeavesTheVictimAsItWas) {
  const std::string victim = m_dir / "victim";
  kt_test::WriteFile(victim, Bytes{9, 9});
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
  if (nobody) {
    ASSERT_EQ(::chown(victim.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  struct stat before {};
  ASSERT_EQ(::stat(victim.c_str(), &before), 0);
  // The target belongs to the user, mode 0666: a save that followed the link would hand the
  // victim over with that mode.
  ASSERT_EQ(::chmod(m_target.c_str(), 0666), 0);

  const std::string planted = NewFileOfThisRun();
  bool swapped = false;
  SetFileFaultHook([&](FileOp op, const std::string& path) {
    if (!swapped && op == GetParam().op && path == planted) {
      swapped = true;
      EXPECT_EQ(::unlink(planted.c_str()), 0);
      EXPECT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    }
    return 0;
  });
  EXPECT_FALSE(Replace(m_target, Writing(kNew)));
  SetFileFaultHook(nullptr);
  ASSERT_TRUE(swapped) << "the step was never reached";
  EXPECT_EQ(m_reason, "the new file was replaced while it was being written");
  EXPECT_EQ(kt_test::ReadFile(victim), (Bytes{9, 9}));
  struct stat after {};
  ASSERT_EQ(::stat(victim.c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  ASSERT_EQ(::lstat(m_target.c_str(), &after), 0);
  EXPECT_TRUE(S_ISREG(after.st_mode)) << "the planted link went over the target";
  EXPECT_EQ(kt_test::ReadFile(m_target), kOld);
  ::unlink(planted.c_str());
  EXPECT_EQ(HeldFileCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Steps, SwappedNewFileTest,
                         ::testing::Values(SwapPoint{"Write", FileOp::Write}, SwapPoint{"Flush", FileOp::Flush},
                                           SwapPoint{"OwnerAndMode", FileOp::SetAttributes},
                                           SwapPoint{"Rename", FileOp::Rename}),
                         [](const ::testing::TestParamInfo<SwapPoint>& param) { return std::string(param.param.name); });

// The same race run by another thread, as a user on the machine would: it swaps the name for a
// link whenever it sees the new file. Whatever moment it hits, the victim is never touched, and a
// save that reports success has put its own whole file over the target. (In the moment between
// the last check and the rename a swap can still put the link over the target, as the swapper
// could by renaming it there itself; the save then reports the failure, and the test puts the
// target back, since its swapper, unlike another user, owns the link a later save would follow.)
TEST_F(ReplaceFileTest, ARacingSwapperNeverReachesTheVictim) {
  const std::string victim = m_dir / "victim";
  kt_test::WriteFile(victim, Bytes{9, 9});
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  const std::string planted = NewFileOfThisRun();
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop) {
      struct stat st {};
      if (::lstat(planted.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(planted.c_str()) == 0) {
        (void)::symlink(victim.c_str(), planted.c_str());
      }
    }
  });
  struct Joiner {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Joiner() {
      stop = true;
      thread.join();
    }
  };
  int refused = 0, linkedOver = 0;
  {
    const Joiner joiner{stop, swapper};
    for (int run = 0; run < 200; ++run) {
      if (!Replace(m_target, Writing(kNew))) {
        ++refused;
        // Taken before the hold (the create's own check), or swapped after it.
        ASSERT_TRUE(m_reason == "the new file was replaced while it was being written" ||
                    m_reason == "cannot make a new file in " + m_dir.path() + "/: File exists")
            << m_reason;
        struct stat st {};
        if (::lstat(m_target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
          ++linkedOver;
          ::unlink(m_target.c_str());
          kt_test::WriteFile(m_target, kOld);
        }
        continue;
      }
      struct stat st {};
      ASSERT_EQ(::lstat(m_target.c_str(), &st), 0);
      ASSERT_TRUE(S_ISREG(st.st_mode)) << "run " << run << ": saved, yet the target is the planted link";
      ASSERT_EQ(kt_test::ReadFile(m_target), kNew);
    }
  }
  std::printf("[ race ] %d of 200 saves refused, %d with the link renamed over the target\n", refused, linkedOver);
  EXPECT_EQ(kt_test::ReadFile(victim), (Bytes{9, 9}));
  struct stat st {};
  ASSERT_EQ(::stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ::unlink(planted.c_str());
}

// The target's folder swapped for a link to another folder while the new file is written: the
// save ends in the folder it opened (now under its new name), never in the other one.
TEST_F(ReplaceFileTest, AFolderSwappedForALinkDuringTheSave) {
  const std::string folder = m_dir / "music";
  const std::string moved = m_dir / "music-moved";
  const std::string other = m_dir / "other";
  fs::create_directory(folder);
  fs::create_directory(other);
  const std::string target = folder + "/t.mp3";
  kt_test::WriteFile(target, kOld);
  kt_test::WriteFile(other + "/t.mp3", Bytes{8});
  bool swapped = false;
  SetFileFaultHook([&](FileOp op, const std::string&) {
    if (!swapped && op == FileOp::Write) {
      swapped = true;
      EXPECT_EQ(::rename(folder.c_str(), moved.c_str()), 0);
      EXPECT_EQ(::symlink(other.c_str(), folder.c_str()), 0);
    }
    return 0;
  });
  EXPECT_TRUE(Replace(target, Writing(kNew))) << m_reason;
  SetFileFaultHook(nullptr);
  ASSERT_TRUE(swapped);
  EXPECT_EQ(kt_test::ReadFile(other + "/t.mp3"), Bytes{8}) << "the other folder was written";
  EXPECT_EQ(kt_test::EntriesBesideProgram(other), std::vector<std::string>{"t.mp3"});
  EXPECT_EQ(kt_test::ReadFile(moved + "/t.mp3"), kNew);
  EXPECT_EQ(kt_test::EntriesBesideProgram(moved), std::vector<std::string>{"t.mp3"});
}

// A target whose path is nearly as long as a path may be: the new file's own path would pass the
// limit, but it is made, written and renamed by its name in the folder, so the save works. A
// folder too long to open says so.
TEST_F(ReplaceFileTest, APathNearTheLimitSaves) {
  std::string folder = m_dir.path();
  const std::string target = [&] {
    while (folder.size() + 1 + 200 + 8 < 4087) {
      folder += "/" + std::string(200, 'd');
      fs::create_directory(folder);
    }
    const std::string name = std::string(4087 - folder.size() - 1 - 4, 'n') + ".mp3";
    return folder + "/" + name;
  }();
  ASSERT_EQ(target.size(), 4087u);
  ASSERT_TRUE(Replace(target, Writing(kNew))) << m_reason;
  EXPECT_EQ(kt_test::ReadFile(target), kNew);
  ASSERT_TRUE(Replace(target, Writing(kOld))) << m_reason;
  EXPECT_EQ(kt_test::ReadFile(target), kOld);
  EXPECT_EQ(kt_test::EntriesBesideProgram(folder).size(), 1u) << "no new file stayed";

  const std::string beyond = folder + "/" + std::string(200, 'e') + "/t.mp3";
  EXPECT_FALSE(Replace(beyond, Writing(kNew)));
  EXPECT_EQ(m_reason, "cannot make a new file in " + beyond.substr(0, beyond.size() - 5) + ": File name too long");
}

// Another run that opens the file while it is being saved is told so, not "Device or resource busy".
TEST_F(ReplaceFileTest, AFileBeingSavedOpensWithTheReason) {
  CFileException error;
  bool opened = true;
  ASSERT_TRUE(Replace(m_target, [&](CFile& file) {
    // A descriptor of its own, as another process has: the save's lock is on the target.
    const int other = ::open(m_target.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_SH | LOCK_NB), 0) << "the target is locked while it is saved";
    ::close(other);
    CFile reader;
    opened = reader.Open(m_target, CFile::modeRead, &error);
    return Writing(kNew)(file);
  })) << m_reason;
  EXPECT_FALSE(opened);
  EXPECT_EQ(error.GetReason(), "in use by another run (being saved)");
}

// Before it writes, a save clears its folder of every new file that dead runs left, whatever
// target they were for; what a live run writes stays, and so does whatever only looks alike.
TEST_F(ReplaceFileTest, WhatDeadRunsLeftGoesWhatALiveRunWritesStays) {
  const std::string live = m_dir / ".t.mp3.99999998.kt-save";
  for (const char* name : {".t.mp3.99999999.kt-save", ".u.mp3.99999997.kt-save", "..mp3.12.kt-save"}) {
    kt_test::WriteFile(m_dir / name, Bytes{4});
  }
  for (const char* name : {".t.mp3.12a.kt-save", "t.mp3.12.kt-save", ".t.mp3..kt-save", ".t.mp3.12.kt-save.x"}) {
    kt_test::WriteFile(m_dir / name, Bytes{5});
  }
  kt_test::WriteFile(live, Bytes{4});
  const int liveHold = ::open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(liveHold, LOCK_SH), 0);
  ASSERT_TRUE(Replace(m_target, Writing(kNew))) << m_reason;
  ::close(liveHold);
  EXPECT_EQ(Entries(), (std::vector<std::string>{".t.mp3..kt-save", ".t.mp3.12.kt-save.x", ".t.mp3.12a.kt-save",
                                                 ".t.mp3.99999998.kt-save", "t.mp3", "t.mp3.12.kt-save"}));
}

// Another user's leftover in a shared folder is theirs to clear.
TEST_F(ReplaceFileTest, AnotherUsersLeftoverStays) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file to another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const std::string theirs = m_dir / ".t.mp3.99999999.kt-save";
  kt_test::WriteFile(theirs, Bytes{4});
  ASSERT_EQ(::chown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_TRUE(Replace(m_target, Writing(kNew))) << m_reason;
  EXPECT_TRUE(kt_test::FileExists(theirs));
}

// The second of two saves to one target at once is refused with the reason; the first ends whole.
TEST_F(ReplaceFileTest, TwoSavesToOneTargetAtOnce) {
  bool secondDone = false;
  std::string secondReason;
  const ContentWriter first = [&](CFile& newFile) {
    if (!secondDone) {
      secondDone = true;
      const Outcome second = ReplaceFile(m_target, Writing(Bytes{7, 7}));
      EXPECT_FALSE(second);
      if (!second) secondReason = second.Why().Reason();
    }
    return Writing(kNew)(newFile);
  };
  ASSERT_TRUE(Replace(m_target, first)) << m_reason;
  EXPECT_EQ(secondReason, "the file is in use by another run (being saved or read)");
  EXPECT_EQ(kt_test::ReadFile(m_target), kNew);
  EXPECT_EQ(Entries(), std::vector<std::string>{"t.mp3"});
}

// A save to a name that held nothing makes that file; a file another program put there while the
// save wrote is that program's, and stays.
TEST_F(ReplaceFileTest, AFileThatCameAtANewNameMeanwhileStays) {
  const std::string target = m_dir / "new.mp3";
  const Bytes theirs = {9, 9, 9};
  const ContentWriter writer = [&](CFile& file) {
    kt_test::WriteFile(target, theirs);
    return Writing(kNew)(file);
  };
  EXPECT_FALSE(Replace(target, writer));
  EXPECT_EQ(m_reason, "the file changed while it was being saved");
  EXPECT_EQ(kt_test::ReadFile(target), theirs);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"new.mp3", "t.mp3"}));
}

// One kind of target that must be refused: make creates it at the given path, and reason is the
// exact text expected.
struct Refusal {
  const char* name;
  std::function<void(const std::string& path)> make;
  const char* reason;
};

void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.name; }

class RefusedTargetTest : public ReplaceFileTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedTargetTest, IsLeftAsItIsWithTheReason) {
  const std::string path = m_dir / "node";
  GetParam().make(path);
  struct stat before {};
  ASSERT_EQ(::lstat(path.c_str(), &before), 0);
  EXPECT_FALSE(Replace(path, Writing(kNew)));
  EXPECT_EQ(m_reason, GetParam().reason);
  struct stat after {};
  ASSERT_EQ(::lstat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  fs::remove(path);
  fs::remove(path + "-fifo");
  EXPECT_EQ(Entries(), std::vector<std::string>{"t.mp3"}) << "a new file stayed";
}

// A rename needs write permission on the folder and not on the file, so the system itself would
// let a read-only target be replaced. The refusal has to come from a check of its own.
INSTANTIATE_TEST_SUITE_P(
    Targets, RefusedTargetTest,
    ::testing::Values(
        Refusal{"Fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "not a regular file"},
        Refusal{"Folder", [](const std::string& p) { fs::create_directory(p); }, "Is a directory"},
        Refusal{"ReadOnlyFile",
                [](const std::string& p) {
                  kt_test::WriteFile(p, kOld);
                  ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
                },
                "the file is read-only"},
        Refusal{"LinkToAFifo",
                [](const std::string& p) {
                  ASSERT_EQ(::mkfifo((p + "-fifo").c_str(), 0644), 0);
                  fs::create_symlink(p + "-fifo", p);
                },
                "not a regular file"}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

TEST_F(ReplaceFileTest, ADeviceIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root makes device nodes";
  const std::string device = m_dir / "null";
  ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  EXPECT_FALSE(Replace(device, Writing(kNew)));
  EXPECT_EQ(m_reason, "not a regular file");
  struct stat st {};
  ASSERT_EQ(::lstat(device.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(ReplaceFileTest, RootKeepsTheOwnerOfAnotherUsersFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root saves another user's file";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_EQ(::chown(m_target.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  ASSERT_EQ(::chmod(m_target.c_str(), 0600), 0);
  ASSERT_TRUE(Replace(m_target, Writing(kNew))) << m_reason;
  struct stat st {};
  ASSERT_EQ(::stat(m_target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  EXPECT_EQ(st.st_gid, nobody->pw_gid);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "its owner can still read it, nobody else can";
}

TEST_F(ReplaceFileTest, ALinkOfAnotherUserIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives a link to another user";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const std::string link = m_dir / "link.mp3";
  fs::create_symlink(m_target, link);
  ASSERT_EQ(::lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  EXPECT_FALSE(Replace(link, Writing(kNew)));
  EXPECT_EQ(m_reason, link + " is a symbolic link of another user");
  EXPECT_EQ(kt_test::ReadFile(m_target), kOld);
}

}  // namespace
