#include "framework/recent_file_list.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "framework/file.h"
#include "framework/keyfile_profile.h"

namespace {
// One path per line; a backslash escapes itself and the line break, so any file name fits.
std::string Escape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      ++i;
      out += line[i] == 'n' ? '\n' : line[i];
    } else {
      out += line[i];
    }
  }
  return out;
}
}  // namespace

CRecentFileList::CRecentFileList(std::string storePath, size_t size) : m_storePath(std::move(storePath)), m_size(size) {}

std::string CRecentFileList::DefaultStorePath() { return SettingsFolder() + "recent_files"; }

void CRecentFileList::ReadList() {
  m_entries.clear();
  // Only a regular file: a pipe in its place would block the start-up.
  std::string content;
  if (!CFile::ReadSmallFile(m_storePath, content)) return;
  std::istringstream in(content);
  std::string line;
  while (m_entries.size() < m_size && std::getline(in, line)) {
    std::string path = Unescape(line);
    if (!path.empty() && std::find(m_entries.begin(), m_entries.end(), path) == m_entries.end()) {
      m_entries.push_back(path);
    }
  }
}

bool CRecentFileList::WriteList() const {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target(m_storePath);
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  std::string text;
  for (const std::string& path : m_entries) text += Escape(path) + '\n';
  std::string reason;
  return ReplaceFile(m_storePath, [&text](CFile& file, std::string&) {
    file.Write(text.data(), text.size());
    return true;
  }, reason);
}

void CRecentFileList::Add(const std::string& path) {
  if (path.empty()) return;
  m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), path), m_entries.end());
  m_entries.insert(m_entries.begin(), path);
  if (m_entries.size() > m_size) m_entries.resize(m_size);
}

void CRecentFileList::Remove(size_t index) {
  if (index < m_entries.size()) m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
}
