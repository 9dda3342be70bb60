#include "engine/run_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <set>

#include "framework/program_dir.h"

namespace {

// Descriptor of the lock file per program directory (tests point it at many folders).
std::map<std::string, int>& HeldLocks() {
  static std::map<std::string, int> locks;
  return locks;
}

std::set<std::string>& CreatedFiles() {
  static std::set<std::string> files;
  return files;
}

}  // namespace

std::string RunLockPath() { return GetProgramDirectory() + ".kelvane_tezusdi.lock"; }

void HoldRunLock() {
  const std::string folder = GetProgramDirectory();
  if (HeldLocks().count(folder)) return;
  // Close-on-exec: a player started by Play must not keep the folder locked after we exit.
  int fd = ::open(RunLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  // Blocks only while an exiting run sweeps the folder.
  while (::flock(fd, LOCK_SH) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return;
    }
  }
  HeldLocks()[folder] = fd;
}

void EndRun(const std::function<void(bool alone)>& sweep) {
  const std::string folder = GetProgramDirectory();
  int fd = -1;
  auto it = HeldLocks().find(folder);
  if (it != HeldLocks().end()) {
    fd = it->second;
    HeldLocks().erase(it);
  } else {
    fd = ::open(RunLockPath().c_str(), O_RDWR | O_CLOEXEC);
  }
  // Converting the shared lock gives it up first; when that fails the run has ended all the same.
  const bool alone = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  try {
    sweep(alone);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    throw;
  }
  if (fd >= 0) ::close(fd);
}

void NoteCreatedFile(const std::string& path) { CreatedFiles().insert(path); }

std::vector<std::string> TakeCreatedFilesIn(const std::string& folder) {
  std::vector<std::string> taken;
  auto& files = CreatedFiles();
  for (auto it = files.begin(); it != files.end();) {
    if (it->compare(0, folder.size(), folder) == 0 && it->find('/', folder.size()) == std::string::npos) {
      taken.push_back(*it);
      it = files.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}
