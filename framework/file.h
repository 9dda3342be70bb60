// The file object: exclusive opens, 64-bit positions, errors as CFileException.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/types.h>

// A read, write, positioning, remove or rename error. Carries the path and the system's reason.
class CFileException : public std::runtime_error {
 public:
  CFileException() : CFileException(std::string(), 0) {}
  CFileException(std::string path, int error);
  // An error the system has no errno text for; reason is its own text.
  CFileException(std::string path, int error, std::string reason);
  const std::string& GetPath() const { return m_path; }
  int GetError() const { return m_error; }  // errno
  std::string GetReason() const;           // the system's text for the errno
 private:
  std::string m_path;
  int m_error;
  std::string m_reason;
};

class CFile;

// Which file a descriptor reads: its device and inode.
struct CFileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const CFileIdentity&) const = default;
};

// A file this run keeps open for views to read, shared by every view open on it. Its owner may
// re-point it to a copy that holds the same bytes: every view reads the copy from then on, at
// the same positions, also in the middle of a read or a copy.
class CFileOrigin {
 public:
  // A descriptor of its own on the file open on file, under file's path. Raises CFileException.
  explicit CFileOrigin(const CFile& file);
  ~CFileOrigin();
  CFileOrigin(const CFileOrigin&) = delete;
  CFileOrigin& operator=(const CFileOrigin&) = delete;

  // From now on byte at of the file is read at at − shift of copy (open for reading).
  void RepointTo(const CFile& copy, uint64_t shift);
  int Descriptor() const { return m_fd; }
  // Where the file's byte at lies in the descriptor's file.
  uint64_t OffsetOf(uint64_t at) const { return at - m_shift; }
  const std::string& GetFilePath() const { return m_path; }
  // Which file the descriptor reads.
  CFileIdentity Identity() const { return {m_device, m_inode}; }
  // Whether both read the same file at the same positions, so that either may serve the other's views.
  bool ReadsAsOne(const CFileOrigin& other) const;

 private:
  // Takes a descriptor of its own on the file open on file; raises CFileException.
  void TakeDescriptorOf(const CFile& file);
  int m_fd = -1;
  uint64_t m_shift = 0;
  dev_t m_device = 0;
  ino_t m_inode = 0;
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

class CFile {
 public:
  enum OpenFlags : unsigned {
    modeRead = 0x0000,       // existing file, reading only
    modeWrite = 0x0001,      // existing file, writing only (alone: never created or truncated)
    modeReadWrite = 0x0002,  // existing file, reading and writing, never created or truncated
    modeCreate = 0x1000,     // with modeWrite: create, or truncate an existing file
    shareDenyNone = 0x0040,  // no exclusive hold: a file others read too (settings, lists, the source)
    typeBinary = 0x8000,     // every open is binary; accepted for the callers' sake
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
  // Raises nothing: a failed open returns false and fills error when given.
  // Every open is exclusive: while another file object holds the file open, the open fails
  // (EBUSY) and a create truncates nothing. Across processes only reading opens share a file; a
  // file another run holds (see CreateHeldFile) opens only for reading. Only regular files open:
  // a folder, a pipe or a device is refused at once (a pipe would otherwise block the open until
  // a writer comes).
  bool Open(const std::string& path, unsigned flags, CFileException* error = nullptr);
  // Opens a read-only view of the pieces one after another, under path: its bytes are those of
  // the pieces, read through their origins; positions and the length are the view's and reads end
  // at its end. The view has a position of its own. Raises nothing, as Open.
  bool OpenPieces(CFilePieces pieces, const std::string& path, CFileException* error = nullptr);
  // Opens a descriptor of its own on the file open on descriptor, under path, never reopening it
  // by name: a file this run created is written and read through the descriptor it was created
  // with. Exclusive in this process as Open unless flags hold shareDenyNone. Raises nothing.
  bool OpenDescriptor(int descriptor, const std::string& path, unsigned flags, CFileException* error = nullptr);
  // The pieces of this file's bytes from … to − 1 (a view's own pieces, cut to the range; an
  // open file's range on an origin of its own). Only the bytes that exist. Raises CFileException.
  CFilePieces PiecesOf(uint64_t from, uint64_t to) const;
  // Closes the file (nothing when none is open); a failed close raises CFileException.
  void Close();
  bool IsOpen() const { return m_fd >= 0 || m_isRange; }
  bool IsRange() const { return m_isRange; }

  uint64_t GetLength() const;
  uint64_t Seek(int64_t offset, SeekPosition from);  // the new absolute position
  uint64_t SeekToBegin() { return Seek(0, begin); }
  uint64_t SeekToEnd() { return Seek(0, end); }
  // Reads up to count bytes, looping over short reads; returns the count read (0 at the end).
  size_t Read(void* buffer, size_t count);
  void Write(const void* buffer, size_t count);
  // Makes the written bytes durable (fsync).
  void Flush();
  // Copies up to count bytes from source's position to this file's position, both advancing;
  // returns the count copied, fewer only at the source's end. Memory does not grow with count.
  // Each step of at most 1 MiB is reported to the thread's copy progress (long_work.h).
  uint64_t CopyFrom(CFile& source, uint64_t count);
  const std::string& GetFilePath() const { return m_path; }
  int GetDescriptor() const { return m_fd; }  // -1 for a view
  // The open file's identity; all zero for a view or when the system cannot tell.
  CFileIdentity GetIdentity() const;

  // Read leases: the system tells this process (signalNumber, with the descriptor) before
  // another process may open the file for writing or truncate it, and waits for the lease's
  // release up to its lease-break time. false with errno's reason when none can be taken (another
  // owner, a writer present, a file system without leases).
  bool TakeReadLease(int signalNumber, CFileException* error = nullptr);
  // Whether the read lease is still held and no break of it is pending.
  bool HoldsReadLease() const;
  void ReleaseLease();

  // The whole content of a small regular file the program reads (settings, lists), without an
  // exclusive hold. False, with why in error, when it is missing, not a regular file (a pipe
  // would block the read) or unreadable; read errors raise nothing here.
  static bool ReadSmallFile(const std::string& path, std::string& content, CFileException* error = nullptr);

  static void Remove(const std::string& path);
  static void Rename(const std::string& from, const std::string& to);
  // The longest file name (in bytes, without folder) that folder can hold.
  static size_t GetNameLimit(const std::string& folder);

 private:
  [[noreturn]] void Fail(int error) const;
  uint64_t RangeBytesLeft() const { return m_position < m_rangeLength ? m_rangeLength - m_position : 0; }
  // The view's piece that holds byte position, and where in it position lies (the end: none).
  size_t PieceAt(uint64_t position, uint64_t& into) const;
  // Makes fd, open on path, this object's file; an exclusive one enters the table of open files.
  void Keep(int fd, const std::string& path, dev_t device, ino_t inode, bool exclusive);
  // Closes the descriptor and forgets the file: the close's errno, or 0. Raises nothing.
  int Release() noexcept;
  int m_fd = -1;
  std::string m_path;
  dev_t m_device = 0;  // the open file, in this process's table of open files
  ino_t m_inode = 0;
  // A view (no descriptor of its own): its bytes are its pieces', read at m_position.
  bool m_isRange = false;
  CFilePieces m_pieces;
  std::vector<uint64_t> m_pieceEnds;  // each piece's end in the view's positions
  uint64_t m_rangeLength = 0;
  uint64_t m_position = 0;
};

// Holds on the working files of this run. A run holds each working file it uses from its
// creation until it ends or removes the file, so that no other run takes, truncates or removes
// it: a shared flock on a descriptor of the file kept open for the hold (closed on exec, and by
// the system however the process ends). Other processes' exclusive opens (an exclusive flock)
// fail on a held file; this run's own opens of it are kept exclusive by its table of open files.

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
// Whether path names a file this run holds.
bool IsHeldByThisRun(const std::string& path);
// Clears path of what a run no longer alive left there: a regular file nobody holds (checked
// after taking an exclusive lock on the very file the name still names), or anything else but a
// folder (a planted link goes, what it points to stays). true when the name is free now; false
// when a live run (this one included) holds the file or has it open, or it is a folder.
bool RemoveUnlessHeld(const std::string& path);
// Removes the file this run holds at path and ends its hold. A hold shared with a started
// program (ShareHold) ends here, and the file goes only when nobody holds it any more.
void RemoveHeldFile(const std::string& path);
// The descriptor of this run's hold on the file at path, for a program this run starts to
// inherit (StartProcess): the file then stays held while that program runs, also after this run
// has ended, and a later run sweeps it once the program has ended. -1 when it holds none.
int ShareHold(const std::string& path);
// Ends the hold on the file at path; the file stays.
void ReleaseHold(const std::string& path);
// The same for name in the folder open on folder; only what owner owns goes (any owner: -1).
bool RemoveUnlessHeldIn(int folder, const std::string& name, uid_t owner);
// Ends every hold of this run; the files stay.
void ReleaseAllHolds();
// How many files this run holds (each hold keeps one descriptor open).
size_t HeldFileCount();

// A termination signal asked this run to stop. Only sets a flag (safe in a signal handler): from
// then on opens, reads, writes, seeks and renames fail with the reason, so whatever was being
// made is abandoned by its own failure path. Removes still work, for the sweep.
void NoteTerminationSignal(int signalNumber);
int TerminationSignal();  // the signal noted, or 0

// Writes the whole new content into newFile: a new, empty file open for reading and writing at
// its first byte, which the writer leaves open. false, or the file layer's error, with reason when
// it cannot.
using ContentWriter = std::function<bool(CFile& newFile, std::string& reason)>;

// Replaces the file at target with what write puts into a new file, so that the target holds
// its whole old content or its whole new content, whenever the process ends. The target's folder
// is opened once and used only through its descriptor from then on. The new file is made in it
// under a name of this run (never through a link nor over another file; what runs no longer alive
// left under such names, and that belongs to the user, goes first), written whole through the
// descriptor it was created with, flushed, given the target's mode and, where the process may,
// its owner and group, checked to be still the file its name names, and renamed over the target;
// then the folder is flushed. A symbolic link the user or root owns is followed to the file it
// names. Refused with the reason: a target that is not a regular file, one the user may not
// write (or nobody may: read-only), one another run is saving, a relative path without a current
// folder, a folder where no new file can be made.
bool ReplaceFile(const std::string& target, const ContentWriter& write, std::string& reason);

// Raises this process's soft limit of open descriptors to its hard limit: the data may read from
// many files at once (each file pasted or imported into it holds one). Nothing here uses select(),
// which would need descriptors below 1024.
void RaiseOpenFileLimit();

// Test seam for I/O fault injection: when set, asked before every open, read, write, seek,
// remove, rename, flush and change of mode or owner; a nonzero errno makes that call fail as the
// system would.
enum class FileOp { Open, Read, Write, Seek, Remove, Rename, Flush, SetAttributes };
using FileFaultHook = std::function<int(FileOp op, const std::string& path)>;
void SetFileFaultHook(FileFaultHook hook);
