// The recent-file list: at most a given number of paths, newest first, kept in a file of its own
// beside the player settings (which the program never writes).
#pragma once

#include <string>
#include <vector>

class CRecentFileList {
 public:
  CRecentFileList(std::string storePath, size_t size);
  // Reads the stored list; a missing or unreadable file gives an empty list.
  void ReadList();
  // Writes the list in a new file that replaces the old one once it is whole. Returns success.
  bool WriteList() const;
  // Puts path first, dropping an older entry of the same path and the oldest past the size.
  void Add(const std::string& path);
  void Remove(size_t index);
  const std::vector<std::string>& Entries() const { return m_entries; }

  // The default store: SettingsFolder() + "recent_files".
  static std::string DefaultStorePath();

 private:
  std::string m_storePath;
  size_t m_size;
  std::vector<std::string> m_entries;
};
