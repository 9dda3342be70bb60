#include "framework/replace_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "framework/file.h"
#include "framework/file_find.h"
#include "framework/message_catalogue.h"
#include "framework/path.h"

namespace {

constexpr char kNewFileSuffix[] = ".kt-save";

// The part of the new file's name before the run's number: "." + the target's name + ".". A
// name too long to take the marks keeps what fits of it beside a digest of the whole, so it
// still names this target alone.
std::string NewFileStem(size_t nameLimit, const std::string& name) {
  constexpr size_t kNumberRoom = 10;  // the longest process number
  const size_t marks = 2 + kNumberRoom + sizeof kNewFileSuffix - 1;
  return "." + NameWithin(name, nameLimit > marks ? nameLimit - marks : 1) + ".";
}

// Whether name is that of a save's new file: "." + a name + "." + a process number + the suffix.
bool IsNewFileName(const std::string& name) {
  const size_t suffixBytes = sizeof kNewFileSuffix - 1;
  if (name.size() < 4 + suffixBytes || name[0] != '.') return false;
  if (name.compare(name.size() - suffixBytes, suffixBytes, kNewFileSuffix) != 0) return false;
  const size_t numberEnd = name.size() - suffixBytes;
  const size_t dot = name.rfind('.', numberEnd - 1);
  if (dot == std::string::npos || dot < 2 || dot + 1 == numberEnd) return false;
  return name.find_first_not_of("0123456789", dot + 1) == numberEnd;
}

// New files that saves into the folder open on folder left when their runs ended before the
// rename: every one of the user's goes (never one a live run is still writing: that one is held).
void RemoveLeftoverNewFiles(int folder) {
  std::vector<std::string> names;
  if (!ListFolder(folder, ".", names)) return;  // a folder the user may not list keeps what it has
  for (const std::string& name : names) {
    if (IsNewFileName(name)) RemoveUnlessHeldIn(folder, name, ::geteuid());
  }
}

// The file a save replaces: path, or the file its chain of symbolic links names (which need not
// exist yet), following only links that the user or root owns. Does not raise.
Result<std::string> FollowOwnLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return Failure(path + " is a symbolic link of another user", path);
    std::string next(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), next.data(), next.size());
    if (n < 0) return Failure(std::strerror(errno), path);
    next.resize(static_cast<size_t>(n));
    path = (!next.empty() && next[0] == '/') ? next : FolderOf(path) + next;
  }
  return Failure(std::strerror(ELOOP), path);
}

// The target's mode, owner and group for the new file; a new target gets what a new file gets.
// Raises CFileException.
void TakeAttributes(CFile& file, const struct stat* old) {
  if (int err = InjectedFault(FileOp::SetAttributes, file.GetFilePath())) throw FileError(file.GetFilePath(), err);
  const int fd = file.GetDescriptor();
  mode_t mode;
  if (old) {
    // Owner first: a change of owner clears the set-user and set-group bits.
    const uid_t owner = ::geteuid() == 0 ? old->st_uid : static_cast<uid_t>(-1);
    if (::fchown(fd, owner, old->st_gid) != 0 && errno != EPERM) throw FileError(file.GetFilePath(), errno);
    mode = old->st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) throw FileError(file.GetFilePath(), errno);
}

// What a save may replace: nothing yet, or a regular file that may be written. exists and old
// tell what is there. Does not raise.
Outcome CheckSaveTarget(int folder, const std::string& name, struct stat& old, bool& exists) {
  exists = ::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return Failure(std::strerror(errno), name);
  if (!exists) return Outcome();
  if (!S_ISREG(old.st_mode)) return Failure(S_ISDIR(old.st_mode) ? std::strerror(EISDIR) : reason::kNotARegularFile, name);
  const std::string refusal = WriteRefusalOf(folder, name, old);
  if (!refusal.empty()) return Failure(refusal, name);
  return Outcome();
}

// A failed flush of the folder comes after the rename: the file is replaced all the same. Does
// not raise.
void FlushFolder(int folder, const std::string& folderPath) {
  if (InjectedFault(FileOp::Flush, folderPath) || FlushesSkipped()) return;
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// The new file over the target. A target that was not there at the check is made, never
// replaced: a file another program put at the name meanwhile is that program's. Where the file
// system cannot tell (no RENAME_NOREPLACE), the plain rename is all there is. The system's
// result (-1 with errno); does not raise.
int RenameNewFile(int folder, const std::string& from, const std::string& to, bool targetExisted) {
  if (!targetExisted) {
    const int result = ::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE);
    if (result == 0 || (errno != EINVAL && errno != ENOSYS)) return result;
  }
  return ::renameat(folder, from.c_str(), folder, to.c_str());
}

struct DescriptorCloser {
  int fd;
  ~DescriptorCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string WriteRefusalOf(int folder, const std::string& name, const struct stat& st) {
  // A file nobody may write is read-only for the superuser too.
  if ((st.st_mode & 0222) == 0) return reason::kReadOnlyFile;
  if (::faccessat(folder, name.c_str(), W_OK, 0) != 0) return std::strerror(errno);
  return std::string();
}

Outcome ReplaceFile(const std::string& target, const ContentWriter& write, bool mayReplace) {
  if (target.empty()) return Failure(std::strerror(ENOENT), target);
  const Result<std::string> path = JoinWithCurrentFolder(target);
  if (!path) return path.Why();
  const Result<std::string> followed = FollowOwnLinks(path.Value());
  if (!followed) return followed.Why();
  const std::string& resolved = followed.Value();
  const std::string folderPath = FolderOf(resolved);
  const std::string name = FileNameOf(resolved);
  if (name.empty()) return Failure(std::strerror(EISDIR), resolved);

  // The folder once, by the path the user chose; from here on every step goes through this
  // descriptor, so that nobody who may rename entries in it can steer a step to another file.
  if (int err = InjectedFault(FileOp::Open, folderPath)) {
    return Failure(reason::CannotMakeNewFileIn(folderPath, std::strerror(err)), folderPath);
  }
  const int folder = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return Failure(reason::CannotMakeNewFileIn(folderPath, std::strerror(errno)), folderPath);
  const DescriptorCloser closeFolder{folder};

  // Two saves to one target at once: the second is refused while the first holds the target. A
  // save that ended between the look and the lock leaves a new file there: look again.
  struct stat old {};
  bool exists = false;
  int targetLock = -1;
  for (int attempt = 0; targetLock < 0; ++attempt) {
    if (Outcome allowed = CheckSaveTarget(folder, name, old, exists); !allowed) return allowed;
    if (exists && !mayReplace) return Failure(std::strerror(EEXIST), resolved);
    if (!exists) break;
    targetLock = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat locked {};
    if (targetLock >= 0 && ::fstat(targetLock, &locked) == 0 && IdentityOf(locked) == IdentityOf(old)) break;
    const int err = targetLock < 0 ? errno : 0;  // 0: another file took the name meanwhile
    if (targetLock >= 0) ::close(targetLock);
    targetLock = -1;
    if (attempt == 3) {
      return Failure(err == 0 || err == ENOENT || err == ELOOP ? reason::kChangedWhileSaved : std::strerror(err),
                     resolved);
    }
  }
  const DescriptorCloser closeLock{targetLock};
  if (targetLock >= 0 && ::flock(targetLock, LOCK_EX | LOCK_NB) != 0) {
    return Failure(reason::kInUseByAnotherRun, resolved);
  }

  RemoveLeftoverNewFiles(folder);
  const std::string newName =
      NewFileStem(CFile::GetNameLimit(folder), name) + std::to_string(::getpid()) + kNewFileSuffix;
  const std::string newPath = folderPath + newName;  // for messages only
  CFile file;
  CFileException error;
  if (!CreateHeldFileIn(folder, newName, newPath, file, &error)) {
    return Failure(reason::CannotMakeNewFileIn(folderPath, error.GetReason()), newPath);
  }
  const CFileIdentity createdId = file.GetIdentity();
  try {
    if (Outcome written = write(file); !written) {
      RemoveHeldNameIn(folder, newName, createdId);
      return written;
    }
    // Blocks the copies reserved for bytes that were then left out go with the end.
    (void)::ftruncate(file.GetDescriptor(), static_cast<off_t>(file.GetLength()));
    file.Flush();
    TakeAttributes(file, exists ? &old : nullptr);
    if (int err = InjectedFault(FileOp::Rename, newPath)) throw FileError(newPath, err);
    // Only this run's file goes over the target, never what took its name meanwhile.
    if (!NamesFileIn(folder, newName, createdId)) {
      throw CFileException(newPath, EEXIST, reason::kNewFileReplaced);
    }
    if (RenameNewFile(folder, newName, name, exists) != 0) {
      // Gone from its name since the check: removed by someone who may rename entries here.
      if (errno == ENOENT) throw CFileException(newPath, ENOENT, reason::kNewFileReplaced);
      if (errno == EEXIST && !exists) throw CFileException(newPath, EEXIST, reason::kChangedWhileSaved);
      throw FileError(newPath, errno);
    }
    // A swap in the moment between the check and the rename put something else over the target:
    // that is no save, whatever the target now holds.
    if (!NamesFileIn(folder, name, createdId)) throw CFileException(newPath, EEXIST, reason::kNewFileReplaced);
  } catch (const CFileException& failure) {
    RemoveHeldNameIn(folder, newName, createdId);
    return Failure(failure);
  }
  EndHoldOf(createdId);
  try {
    file.Close();
  } catch (const CFileException&) {
    // Flushed before the rename: a failing close loses nothing.
  }
  FlushFolder(folder, folderPath);
  return Outcome();
}
