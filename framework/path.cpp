/*
 * Makes paths absolute by text alone, cuts them at the last '/' and shortens long names.
 * AbsolutePath takes its joined path from JoinWithCurrentFolder, then drops segments; beyond
 * asking for the current folder, nothing here looks at the file system, so a path need not exist.
 */
#include "framework/path.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Result<std::string> JoinWithCurrentFolder(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  // A null buffer makes getcwd allocate one with malloc, hence the free below.
  char* here = ::getcwd(nullptr, 0);
  if (!here) return Failure(std::string("the current folder cannot be found: ") + std::strerror(errno), path);
  std::string joined = std::string(here) + "/" + path;
  std::free(here);
  return joined;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  // Without a current folder there is nothing to join: the path stays relative, and whatever
  // uses it fails with the system's reason instead of naming a file in "/".
  const Result<std::string> absolute = JoinWithCurrentFolder(path);
  if (!absolute) return path;
  const std::string& joined = absolute.Value();

  std::string result;
  size_t start = 0;
  // The <= also visits the empty segment after a trailing '/', which is dropped: "/a/./b/" becomes
  // "/a/b".
  while (start <= joined.size()) {
    size_t slash = joined.find('/', start);
    if (slash == std::string::npos) slash = joined.size();
    std::string segment = joined.substr(start, slash - start);
    if (!segment.empty() && segment != ".") result += "/" + segment;
    start = slash + 1;
  }
  return result.empty() ? "/" : result;
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameWithin(const std::string& name, size_t room) {
  if (name.size() <= room) return name;
  uint64_t digest = 14695981039346656037ull;  // FNV-1a
  for (char c : name) digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char digestText[17];
  std::snprintf(digestText, sizeof digestText, "%016llx", static_cast<unsigned long long>(digest));
  const std::string mark = std::string("~") + digestText;
  // The mark takes 17 bytes; with less room only its end is kept, so room 5 gives the last five
  // hex digits.
  if (room <= mark.size()) return mark.substr(mark.size() - room);
  return name.substr(0, room - mark.size()) + mark;
}
