// The pieces a file view reads: byte ranges of files this run keeps open, each through an origin
// that its owner may re-point to a copy.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Which file a descriptor reads: its device and inode.
struct CFileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const CFileIdentity&) const = default;
};
inline CFileIdentity IdentityOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// A file this run keeps open for views to read, shared by every view open on it. Its owner may
// re-point it to a copy that holds the same bytes: every view reads the copy from then on, at
// the same positions, also in the middle of a read or a copy.
class CFileOrigin {
 public:
  // A descriptor of its own on the file open on descriptor, under path. Raises CFileException.
  CFileOrigin(int descriptor, const std::string& path);
  ~CFileOrigin();
  CFileOrigin(const CFileOrigin&) = delete;
  CFileOrigin& operator=(const CFileOrigin&) = delete;

  // From now on byte at of the file is read at at − shift of the copy open for reading on
  // descriptor, named copyPath.
  void RepointTo(int descriptor, const std::string& copyPath, uint64_t shift);
  int Descriptor() const { return m_fd; }
  // Where the file's byte at lies in the descriptor's file.
  uint64_t OffsetOf(uint64_t at) const { return at - m_shift; }
  const std::string& GetFilePath() const { return m_path; }
  // Which file the descriptor reads.
  const CFileIdentity& Identity() const { return m_id; }
  // Whether both read the same file at the same positions, so that either may serve the other's views.
  bool ReadsAsOne(const CFileOrigin& other) const;

 private:
  // Takes a descriptor of its own on the file open on descriptor; raises CFileException.
  void TakeDescriptorOf(int descriptor, const std::string& path);
  int m_fd = -1;
  uint64_t m_shift = 0;
  CFileIdentity m_id;  // which file it reads, for ReadsAsOne
  std::string m_path;
};

// Bytes start … start + length − 1 of an origin's file.
struct CFilePiece {
  std::shared_ptr<CFileOrigin> origin;
  uint64_t start = 0;
  uint64_t length = 0;
  bool operator==(const CFilePiece&) const = default;
};
using CFilePieces = std::vector<CFilePiece>;
// Pieces with each one's end in the positions of the bytes they make one after another: what a
// view of them reads. Shared by the views open on it and never changed while one is.
struct FilePieceTable {
  CFilePieces pieces;
  std::vector<uint64_t> ends;
  std::vector<std::shared_ptr<CFileOrigin>> origins;  // those the pieces read, each once
};
