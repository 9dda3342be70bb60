// The recent-file list: at most a given number of paths, newest first, kept in a file of its own
// beside the player settings (which the program never writes).
#pragma once

#include <string>
#include <vector>

#include "framework/failure.h"

class CRecentFileList {
 public:
  CRecentFileList(std::string storePath, size_t size);
  // Reads the stored list; a missing or unreadable file gives an empty list.
  void ReadList();
  // Writes the list in a new file that replaces the old one once it is whole. Does not raise.
  Outcome WriteList() const;
  // Puts path first, dropping an older entry of the same path and the oldest past the size.
  void Add(const std::string& path);
  void Remove(size_t index);
  const std::vector<std::string>& Entries() const { return m_entries; }
  // How a menu shows entry index: the path shortened to kDisplayLength characters.
  std::string GetDisplayName(size_t index) const;
  static constexpr size_t kDisplayLength = 30;
  // path in at most maxChars characters (UTF-8): the root's first folder, "…" in place of the
  // middle folders, and as many of the last folders as fit before the file name. The file name is
  // always whole: where even that does not fit, the file name alone, however long.
  static std::string AbbreviatePath(const std::string& path, size_t maxChars);

  // The default store: SettingsFolder() + "recent_files".
  static std::string DefaultStorePath();

 private:
  std::string m_storePath;
  size_t m_size;
  std::vector<std::string> m_entries;
};
