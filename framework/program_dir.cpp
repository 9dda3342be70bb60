#include "framework/program_dir.h"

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
  std::string path(buffer, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(0, slash + 1);
}
