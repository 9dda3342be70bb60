// The file object: a file opened exclusively within this run, or a read-only view of pieces of
// files; 64-bit positions, errors as CFileException; and its opens on this run's holds.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The file layer's other parts, used together with the file object.
#include "framework/file_exception.h"
#include "framework/file_faults.h"
#include "framework/file_holds.h"
#include "framework/file_pieces.h"
#include "framework/termination.h"

class CFile {
 public:
  enum OpenFlags : unsigned {
    modeRead = 0x0000,       // existing file, reading only
    modeWrite = 0x0001,      // existing file, writing only (alone: never created or truncated)
    modeReadWrite = 0x0002,  // existing file, reading and writing, never created or truncated
    modeCreate = 0x1000,     // with modeWrite: create, or truncate an existing file
    shareDenyNone = 0x0040,  // no exclusive hold: a file others read too (settings, lists, the source)
  };
  // Qt declares begin() and end() as hidden friends at namespace scope; clang's -Wshadow takes
  // these enumerators of a class scope for shadowing them.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wshadow"
#endif
  enum SeekPosition { begin = 0, current = 1, end = 2 };
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

  CFile() = default;
  ~CFile();  // closes, ignoring errors
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // Opens path, first closing the file this object had open (ignoring that close's errors).
  // Does not raise: a failed open returns false and fills error when given.
  // Every open is exclusive: while another file object holds the file open, the open fails
  // (EBUSY) and a create truncates nothing. Across processes only reading opens share a file; a
  // file another run holds (see CreateHeldFile) opens only for reading. Only regular files open:
  // a folder, a pipe or a device is refused at once (a pipe would otherwise block the open until
  // a writer comes).
  bool Open(const std::string& path, unsigned flags, CFileException* error = nullptr);
  // Opens a read-only view of the pieces one after another, under path: its bytes are those of
  // the pieces, read through their origins; positions and the length are the view's and reads end
  // at its end. The view has a position of its own. Does not raise, as Open.
  bool OpenPieces(CFilePieces pieces, const std::string& path, CFileException* error = nullptr);
  // The same for a table of pieces (no empty piece in it), shared rather than copied.
  bool OpenPieces(std::shared_ptr<const FilePieceTable> table, const std::string& path,
                  CFileException* error = nullptr);
  // Opens a descriptor of its own on the file open on descriptor, under path, never reopening it
  // by name: a file this run created is written and read through the descriptor it was created
  // with. Exclusive in this process as Open unless flags hold shareDenyNone. Does not raise.
  bool OpenDescriptor(int descriptor, const std::string& path, unsigned flags, CFileException* error = nullptr);
  // The pieces of this file's bytes from … to − 1 (a view's own pieces, cut to the range; an
  // open file's range on an origin of its own). Only the bytes that exist. Raises CFileException.
  CFilePieces PiecesOf(uint64_t from, uint64_t to) const;
  // Closes the file (nothing when none is open); a failed close raises CFileException.
  void Close();
  bool IsOpen() const { return m_fd >= 0 || m_isRange; }
  bool IsRange() const { return m_isRange; }

  // The length, positioning, reads, writes, flush and copies of an open file raise
  // CFileException when they fail.
  uint64_t GetLength() const;
  uint64_t Seek(int64_t offset, SeekPosition from);  // the new absolute position
  uint64_t SeekToBegin() { return Seek(0, begin); }
  // Reads up to count bytes, looping over short reads; returns the count read (0 at the end).
  size_t Read(void* buffer, size_t count);
  void Write(const void* buffer, size_t count);
  // Makes the written bytes durable (fsync).
  void Flush();
  // Copies up to count bytes from source's position to this file's position, both advancing;
  // returns the count copied, fewer only at the source's end. Memory does not grow with count.
  // Each step of at most 1 MiB is reported to the thread's copy progress (long_work.h).
  uint64_t CopyFrom(CFile& source, uint64_t count);
  // Takes the blocks for count bytes from the position on at once, without growing the size:
  // writes that follow cost the file system far less than a reservation per page. Where the
  // system cannot (or the disk is short), nothing happens and the writes go on as they would.
  void ReserveBlocks(uint64_t count);
  const std::string& GetFilePath() const { return m_path; }
  int GetDescriptor() const { return m_fd; }  // -1 for a view
  // The open file's identity; all zero for a view or when the system cannot tell.
  CFileIdentity GetIdentity() const;

  // The whole content of a small regular file the program reads (settings, lists), without an
  // exclusive hold. False, with why in error, when it is missing, not a regular file (a pipe
  // would block the read) or unreadable; read errors are not raised here.
  static bool ReadSmallFile(const std::string& path, std::string& content, CFileException* error = nullptr);

  // The longest file name (in bytes, without folder) that folder can hold.
  static size_t GetNameLimit(const std::string& folder);
  // The same for the folder open on folder (a descriptor): no second lookup by its path.
  static size_t GetNameLimit(int folder);

 private:
  [[noreturn]] void Fail(int error) const;
  uint64_t RangeBytesLeft() const { return m_position < m_rangeLength ? m_rangeLength - m_position : 0; }
  // The view's piece that holds byte position, and where in it position lies (the end: none).
  size_t PieceAt(uint64_t position, uint64_t& into) const;
  // Makes fd, open on path, this object's file; an exclusive one enters the table of open files.
  void Keep(int fd, const std::string& path, const CFileIdentity& id, bool exclusive);
  // Closes the descriptor and forgets the file: the close's errno, or 0. Does not raise.
  int Release() noexcept;
  int m_fd = -1;
  std::string m_path;
  CFileIdentity m_id;  // the open file, in this process's table of open files
  // A view (no descriptor of its own): its bytes are its pieces', read at m_position.
  bool m_isRange = false;
  std::shared_ptr<const FilePieceTable> m_table;  // the view's pieces
  uint64_t m_rangeLength = 0;
  uint64_t m_position = 0;
};

// Raises this process's soft limit of open descriptors to its hard limit: the data may read from
// many files at once (each file pasted or imported into it holds one). Nothing here uses select(),
// which would need descriptors below 1024.
void RaiseOpenFileLimit();

// Opens on this run's holds (see framework/file_holds.h).
// Creates path new, never through a symbolic link nor over an existing name (O_CREAT | O_EXCL |
// O_NOFOLLOW, mode 0600), and holds it; file is opened for reading and writing on the descriptor
// created (see CFile::OpenDescriptor), which is the one way to the new file from then on. The
// hold is checked to be on the file that path names. false (EEXIST when the name is taken) with
// the reason in error when given.
bool CreateHeldFile(const std::string& path, CFile& file, CFileException* error = nullptr);
// The same for name in the folder open on folder (its descriptor); path names it in messages.
bool CreateHeldFileIn(int folder, const std::string& name, const std::string& path, CFile& file,
                      CFileException* error = nullptr);
// Opens file on the file this run holds with identity id, through a duplicate of the hold's
// descriptor, never by name; path names it in messages. false (ENOENT) when that hold has ended.
bool OpenHeldFile(const CFileIdentity& id, const std::string& path, CFile& file, CFileException* error = nullptr);
