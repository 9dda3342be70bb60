#include "framework/file_holds.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

struct Hold {
  int fd;
  CFileIdentity id;
  bool shared = false;  // inherited by a program this run started
};

std::vector<Hold>& Holds() {
  static std::vector<Hold> holds;
  return holds;
}

std::vector<Hold>::iterator FindHold(const CFileIdentity& id) {
  return std::find_if(Holds().begin(), Holds().end(), [&](const Hold& hold) { return hold.id == id; });
}

// The hold on the file path names, or the end when there is none.
std::vector<Hold>::iterator HoldOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? FindHold(IdentityOf(st)) : Holds().end();
}

}  // namespace

int HoldDescriptorOf(const CFileIdentity& id) {
  const auto hold = FindHold(id);
  return hold == Holds().end() ? -1 : hold->fd;
}

void AddHold(int fd, const CFileIdentity& id) { Holds().push_back({fd, id}); }

void EndHoldsOfRemovedFiles() {
  auto& holds = Holds();
  for (auto it = holds.begin(); it != holds.end();) {
    struct stat st {};
    if (::fstat(it->fd, &st) != 0 || st.st_nlink == 0) {
      ::close(it->fd);
      it = holds.erase(it);
    } else {
      ++it;
    }
  }
}

bool NamesFileIn(int folder, const std::string& name, const CFileIdentity& id) {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && IdentityOf(st) == id;
}

void EndHoldOf(const CFileIdentity& id) {
  auto hold = FindHold(id);
  if (hold == Holds().end()) return;
  ::close(hold->fd);
  Holds().erase(hold);
}

void RemoveHeldNameIn(int folder, const std::string& name, const CFileIdentity& id) {
  if (NamesFileIn(folder, name, id)) ::unlinkat(folder, name.c_str(), 0);
  EndHoldOf(id);
}

bool IsHeldByThisRun(const std::string& path) { return HoldOf(path) != Holds().end(); }

bool RemoveUnlessHeld(const std::string& path) { return RemoveUnlessHeldIn(AT_FDCWD, path, static_cast<uid_t>(-1)); }

bool RemoveUnlessHeldIn(int folder, const std::string& name, uid_t owner) {
  const char* entry = name.c_str();
  auto owned = [owner](const struct stat& st) { return owner == static_cast<uid_t>(-1) || st.st_uid == owner; };
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat st {};
    if (::fstatat(folder, entry, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode) || !owned(st)) return false;
    // Links, pipes, devices: never opened, never followed; no run holds such a name.
    if (!S_ISREG(st.st_mode)) return ::unlinkat(folder, entry, 0) == 0 || errno == ENOENT;
    if (FindHold(IdentityOf(st)) != Holds().end()) return false;
    const int fd = ::openat(folder, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ELOOP) continue;  // changed since the look: look again
      return false;
    }
    // Held by a live run, or open in one: in use.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return false;
    }
    // The lock must be on the file the name still names; nobody removes a file locked so.
    struct stat locked {};
    if (::fstat(fd, &locked) == 0 && owned(locked) && NamesFileIn(folder, name, IdentityOf(locked))) {
      const bool removed = ::unlinkat(folder, entry, 0) == 0 || errno == ENOENT;
      ::close(fd);
      return removed;
    }
    ::close(fd);
  }
  return false;
}

void RemoveHeldFile(const std::string& path) {
  const auto hold = HoldOf(path);
  if (hold == Holds().end()) return;
  const CFileIdentity id = hold->id;
  if (hold->shared) {
    // The program may still need the file: it goes only once the program's copy of the hold has
    // ended too (its descriptor is closed when it ends).
    EndHoldOf(id);
    RemoveUnlessHeld(path);
    return;
  }
  // Removed while still held, so no other run can take the name in between; only while the name
  // still names the held file.
  RemoveHeldNameIn(AT_FDCWD, path, id);
}

int ShareHold(const std::string& path) {
  auto hold = HoldOf(path);
  if (hold == Holds().end()) return -1;
  hold->shared = true;
  return hold->fd;
}

size_t HeldFileCount() {
  EndHoldsOfRemovedFiles();
  return Holds().size();
}

void ReleaseAllHolds() {
  for (const Hold& hold : Holds()) ::close(hold.fd);
  Holds().clear();
}
