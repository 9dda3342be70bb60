/*
 * Takes a sorted snapshot of one folder's matching names, then steps through it: after FindFile,
 * FindNextFile must succeed once before the getters describe an entry.
 */
#include "framework/file_find.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>

bool CFileFind::FindFile(const std::string& pathPattern) {
  Close();
  size_t slash = pathPattern.rfind('/');
  std::string pattern = slash == std::string::npos ? pathPattern : pathPattern.substr(slash + 1);
  m_root = slash == std::string::npos ? "." : pathPattern.substr(0, slash);
  if (m_root.empty()) m_root = "/";
  DIR* dir = ::opendir(m_root.c_str());
  if (!dir) return false;
  while (dirent* entry = ::readdir(dir)) {
    // With FNM_PERIOD a wildcard never matches a leading dot: "*" skips ".profile".
    if (::fnmatch(pattern.c_str(), entry->d_name, FNM_PERIOD) == 0) m_names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(m_names.begin(), m_names.end());
  return !m_names.empty();
}

bool CFileFind::FindNextFile() {
  if (m_next >= m_names.size()) return false;
  ++m_next;
  return true;
}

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
  // lstat examines a symbolic link itself, so a link to a folder gives false.
  return ::lstat(GetFilePath().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void CFileFind::Close() {
  m_root.clear();
  m_names.clear();
  m_next = 0;
}
