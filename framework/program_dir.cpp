#include "framework/program_dir.h"

#include "framework/path.h"

#include <unistd.h>

#include <climits>

namespace {
std::string& Override() {
  static std::string folder;
  return folder;
}
}  // namespace

void SetProgramDirectoryForTesting(const std::string& folder) {
  Override() = folder;
  if (!folder.empty() && folder.back() != '/') Override() += '/';
}

std::string GetProgramDirectory() {
  if (!Override().empty()) return Override();
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0) return std::string();
  const std::string path(buffer, static_cast<size_t>(n));
  // An executable's path always has a '/'; without one the whole text stays.
  const std::string folder = FolderOf(path);
  return folder.empty() ? path : folder;
}
