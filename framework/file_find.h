// Directory listing: every entry of a folder, and the search for those whose names match a
// shell wildcard pattern.
// Nothing here raises: a folder that cannot be listed lists nothing.
#pragma once

#include <string>
#include <vector>

// Appends the names of the folder path (relative to the folder open on descriptor at, or
// AT_FDCWD), "." and ".." included, to names. false (errno says why) when it cannot be listed.
bool ListFolder(int at, const char* path, std::vector<std::string>& names);

class CFileFind {
 public:
  // Starts a search for "folder/pattern" (wildcards only in the last component).
  // Returns true when at least one entry matches. The entries are visited with FindNextFile.
  bool FindFile(const std::string& pathPattern);
  // Moves to the next matching entry; false when there is none left.
  bool FindNextFile();
  bool IsDirectory() const;
  bool IsDots() const;                  // "." or ".."
  std::string GetFileName() const;      // the current entry's name
  std::string GetFilePath() const;      // root + "/" + name
  const std::string& GetRoot() const { return m_root; }  // the folder, without trailing '/'
  void Close();

 private:
  std::string m_root;
  std::vector<std::string> m_names;
  size_t m_next = 0;  // index after the current entry
};
