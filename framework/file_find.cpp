/*
 * Reads a folder once, keeps the names that match a pattern in sorted order, and steps through
 * that snapshot. After FindFile succeeds, FindNextFile has to be called once before the first name
 * can be read.
 */
#include "framework/file_find.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "framework/path.h"

bool ListFolder(int at, const char* path, std::vector<std::string>& names) {
  const int fd = ::openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // On success the stream owns fd and closedir closes it; only a failed fdopendir leaves it to be
  // closed here.
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    ::close(fd);
    return false;
  }
  while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
  ::closedir(listing);
  return true;
}

bool CFileFind::FindFile(const std::string& pathPattern) {
  Close();
  const std::string pattern = FileNameOf(pathPattern);
  const std::string folder = FolderOf(pathPattern);
  // An empty folder becomes ".", "/" stays, and otherwise the last character goes: "/tmp/" gives
  // "/tmp".
  m_root = folder.empty() ? "." : folder.size() == 1 ? folder : folder.substr(0, folder.size() - 1);
  std::vector<std::string> names;
  if (!ListFolder(AT_FDCWD, m_root.c_str(), names)) return false;
  for (std::string& name : names) {
    // With FNM_PERIOD a leading dot must be matched literally: "*" passes over ".profile", ".*"
    // finds it.
    if (::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0) m_names.push_back(std::move(name));
  }
  std::sort(m_names.begin(), m_names.end());
  return !m_names.empty();
}

bool CFileFind::FindNextFile() {
  if (m_next >= m_names.size()) return false;
  ++m_next;
  return true;
}

// m_next is one past the current name, so 0 means none yet.
std::string CFileFind::GetFileName() const { return m_next ? m_names[m_next - 1] : std::string(); }

std::string CFileFind::GetFilePath() const {
  return m_root == "/" ? "/" + GetFileName() : m_root + "/" + GetFileName();
}

bool CFileFind::IsDots() const {
  std::string name = GetFileName();
  return name == "." || name == "..";
}

bool CFileFind::IsDirectory() const {
  struct stat st {};
  // lstat does not follow links, so a symbolic link to a folder gives false.
  return ::lstat(GetFilePath().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void CFileFind::Close() {
  m_root.clear();
  m_names.clear();
  m_next = 0;
}
