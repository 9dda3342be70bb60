#include "framework/recent_file_list.h"

#include <algorithm>
#include <sstream>
#include <string_view>

#include "framework/file.h"
#include "framework/keyfile_profile.h"

namespace {
// One path per line; a backslash escapes itself and the line break, so any file name fits.
std::string Escape(const std::string& path) {
  std::string out;
  for (char c : path) {
    // Doubling the backslash keeps a name with a real backslash before an n apart from an escaped
    // line break.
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

// Characters of UTF-8 text: every byte but a continuation byte starts one.
size_t CharacterCount(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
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
    // The file is newest first, so of two equal lines the newer one stays.
    if (!path.empty() && std::find(m_entries.begin(), m_entries.end(), path) == m_entries.end()) {
      m_entries.push_back(path);
    }
  }
}

Outcome CRecentFileList::WriteList() const {
  std::string text;
  for (const std::string& path : m_entries) text += Escape(path) + '\n';
  return WriteSettingsFile(m_storePath, text);
}

void CRecentFileList::Add(const std::string& path) {
  if (path.empty()) return;
  // Erasing before inserting keeps each path single: with size 3, adding c to a, b, c gives c, a,
  // b, and adding d then gives d, c, a.
  m_entries.erase(std::remove(m_entries.begin(), m_entries.end(), path), m_entries.end());
  m_entries.insert(m_entries.begin(), path);
  if (m_entries.size() > m_size) m_entries.resize(m_size);
}

void CRecentFileList::Remove(size_t index) {
  if (index < m_entries.size()) m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
}

std::string CRecentFileList::GetDisplayName(size_t index) const {
  return index < m_entries.size() ? AbbreviatePath(m_entries[index], kDisplayLength) : std::string();
}

std::string CRecentFileList::AbbreviatePath(const std::string& path, size_t maxChars) {
  const std::string_view whole(path);
  if (CharacterCount(whole) <= maxChars) return path;
  const size_t nameStart = whole.rfind('/');
  if (nameStart == std::string_view::npos) return path;
  const std::string_view name = whole.substr(nameStart + 1);
  // The root and its first folder stay: "/home" of "/home/user/music/song.mp3".
  const size_t headEnd = whole.find('/', whole.front() == '/' ? 1 : 0);
  constexpr std::string_view kEllipsis = "/\xE2\x80\xA6";  // "/…", two characters
  const size_t headChars = CharacterCount(whole.substr(0, headEnd));
  if (headEnd >= nameStart || headChars + 2 + 1 + CharacterCount(name) > maxChars) return std::string(name);
  // The middle folders go from the left until the rest fits.
  size_t restStart = headEnd;
  while (headChars + 2 + CharacterCount(whole.substr(restStart)) > maxChars) restStart = whole.find('/', restStart + 1);
  return std::string(whole.substr(0, headEnd)) + std::string(kEllipsis) + std::string(whole.substr(restStart));
}
