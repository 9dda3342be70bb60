#include "framework/program_dir.h"

#include "framework/message_catalogue.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "framework/path.h"

const char kBuildTreeMarker[] = "kelvane_tezusdi.build-tree";

namespace {

std::optional<Result<std::string>>& Chosen() {
  static std::optional<Result<std::string>> chosen;
  return chosen;
}

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool IsBuildTree(const std::string& programDirectory) {
  struct stat marker {};
  struct stat folder {};
  return ::lstat((programDirectory + kBuildTreeMarker).c_str(), &marker) == 0 && S_ISREG(marker.st_mode) &&
         ::stat(programDirectory.c_str(), &folder) == 0 && folder.st_uid == ::geteuid() &&
         ::access(programDirectory.c_str(), W_OK) == 0;
}

// The base of the per-user folders: $XDG_STATE_HOME, or the home folder's .local/state.
std::string StateHome() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return WithSlash(state);
  const char* home = std::getenv("HOME");
  std::string homeFolder = home && home[0] == '/' ? home : "";
  if (homeFolder.empty()) {
    if (const passwd* user = ::getpwuid(::geteuid())) {
      if (user->pw_dir && user->pw_dir[0] == '/') homeFolder = user->pw_dir;
    }
  }
  return homeFolder.empty() ? std::string() : WithSlash(homeFolder) + ".local/state/";
}

std::string OwnerText(uid_t uid) {
  if (const passwd* user = ::getpwuid(uid)) return user->pw_name;
  return "user " + std::to_string(uid);
}

// Makes folder (with its trailing '/') and the folders above it that are missing, mode 0700.
// Nothing is made below a folder that belongs to another user (root's run with another user's
// HOME plants nothing there); the folder itself must be the user's and writable by no other.
// Does not raise.
Outcome MakeOwnFolder(const std::string& folder) {
  const uid_t me = ::geteuid();
  auto refuse = [&](const std::string& why) { return Failure(reason::BadWorkingFolder(folder, why), folder); };
  size_t next = 1;
  while (next < folder.size()) {
    const size_t slash = folder.find('/', next);
    const std::string part = folder.substr(0, slash);
    const bool empty = slash == next;  // a doubled '/'
    next = slash + 1;
    if (empty) continue;
    struct stat st {};
    if (::stat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return refuse(part + " is not a folder");
      // Above the folder, only folders of root or of the user lead to it.
      if (st.st_uid != me && st.st_uid != 0) return refuse(part + " belongs to " + OwnerText(st.st_uid));
      continue;
    }
    if (errno != ENOENT) return refuse(part + ": " + std::strerror(errno));
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return refuse(std::strerror(errno));
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return refuse(std::strerror(errno));
  if (st.st_uid != me) return refuse("belongs to " + OwnerText(st.st_uid) + ", not to " + OwnerText(me));
  if ((st.st_mode & 022) != 0) return refuse(reason::kWritableByOthers);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return refuse(std::strerror(errno));
  return Outcome();
}

Result<std::string> Choose() {
  const Result<std::string> programDirectory = FindProgramDirectory();
  if (!programDirectory) return programDirectory;
  if (IsBuildTree(programDirectory.Value())) return programDirectory;
  const std::string stateHome = StateHome();
  if (stateHome.empty()) return Failure("no working folder: neither XDG_STATE_HOME nor a home folder is known");
  const std::string folder = stateHome + "ostrel/kelvane/tezu/sdi/";
  if (Outcome made = MakeOwnFolder(folder); !made) return made.Why();
  return folder;
}

}  // namespace

Result<std::string> FindProgramDirectory() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n < 0) return Failure(std::string("cannot find the program's own path: ") + std::strerror(errno));
  // A path that fills the buffer may have been cut: it would name another folder.
  if (static_cast<size_t>(n) >= sizeof buffer) return Failure("the program's own path is too long");
  const std::string path(buffer, static_cast<size_t>(n));
  std::string folder = FolderOf(path);
  if (folder.empty() || folder[0] != '/') return Failure("cannot find the program's own path: the system gave " + path);
  return folder;
}

Result<std::string> GetWorkingFolder() {
  if (!Chosen()) Chosen() = Choose();
  return *Chosen();
}

void SetWorkingFolderForTesting(const std::string& folder) {
  if (folder.empty()) {
    Chosen().reset();
  } else {
    Chosen() = Result<std::string>(WithSlash(folder));
  }
}
