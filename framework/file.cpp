#include "framework/file.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <csignal>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "framework/error_report.h"
#include "framework/long_work.h"
#include "framework/path.h"
#include "framework/signal_route.h"

namespace {

FileFaultHook& FaultHook() {
  static FileFaultHook hook;
  return hook;
}

volatile sig_atomic_t g_terminationSignal = 0;

// The reason a call fails with once a termination signal came.
const char kStoppedReason[] = "stopped by a termination signal";

int InjectedFault(FileOp op, const std::string& path) {
  if (g_terminationSignal != 0 && op != FileOp::Remove) return EINTR;
  const FileFaultHook& hook = FaultHook();
  return hook ? hook(op, path) : 0;
}

CFileException FileError(const std::string& path, int error) {
  if (error == EINTR && g_terminationSignal != 0) return CFileException(path, error, kStoppedReason);
  return CFileException(path, error);
}

using FileId = std::pair<dev_t, ino_t>;

FileId IdOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// The files this process's file objects hold open.
std::set<FileId>& OpenFiles() {
  static std::set<FileId> files;
  return files;
}

struct Hold {
  int fd;
  FileId id;
  bool shared = false;  // inherited by a program this run started
};

std::vector<Hold>& Holds() {
  static std::vector<Hold> holds;
  return holds;
}

std::vector<Hold>::iterator FindHold(const FileId& id) {
  return std::find_if(Holds().begin(), Holds().end(), [&](const Hold& hold) { return hold.id == id; });
}

// The hold on the file path names, or the end when there is none.
std::vector<Hold>::iterator HoldOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? FindHold(IdOf(st)) : Holds().end();
}

// Holds on files that no longer have a name (removed, or replaced by a rename) end, so the
// descriptors kept do not grow with the edits of a long session.
void EndHoldsOfRemovedFiles() {
  auto& holds = Holds();
  for (auto it = holds.begin(); it != holds.end();) {
    struct stat st {};
    if (::fstat(it->fd, &st) != 0 || st.st_nlink == 0) {
      ::close(it->fd);
      it = holds.erase(it);
    } else {
      ++it;
    }
  }
}

// Whether name in the folder open on folder (AT_FDCWD: a path) names the file id itself.
bool NamesFileIn(int folder, const std::string& name, const FileId& id) {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && IdOf(st) == id;
}

// Ends the hold on the file id; the file stays.
void EndHoldOf(const FileId& id) {
  auto hold = FindHold(id);
  if (hold == Holds().end()) return;
  ::close(hold->fd);
  Holds().erase(hold);
}

// Removes name from the folder open on folder when it still names the held file id, then ends
// that hold: removed while still held, so no other run can take the name in between. A name
// something else took meanwhile stays as it is.
void RemoveHeldNameIn(int folder, const std::string& name, const FileId& id) {
  if (NamesFileIn(folder, name, id)) ::unlinkat(folder, name.c_str(), 0);
  EndHoldOf(id);
}

// Largest count handed to one read or write call; the kernel caps a single call near 2 GiB.
constexpr size_t kMaxIoChunk = size_t{1} << 30;

// A copy moves at most this much per step: the pipe's size, or the buffer's.
constexpr size_t kCopyChunkBytes = size_t{1} << 20;

// The pipe of a spliced copy, closed on every way out.
struct CopyPipe {
  int ends[2] = {-1, -1};
  ~CopyPipe() {
    for (int fd : ends) {
      if (fd >= 0) ::close(fd);
    }
  }
};

// Settings and lists are a few lines; anything far larger is not one of them.
constexpr uint64_t kSmallFileLimit = uint64_t{16} << 20;

}  // namespace

void SetFileFaultHook(FileFaultHook hook) { FaultHook() = std::move(hook); }

void NoteTerminationSignal(int signalNumber) { g_terminationSignal = signalNumber; }

int TerminationSignal() { return g_terminationSignal; }

bool CreateHeldFile(const std::string& path, CFile& file, CFileException* error) {
  return CreateHeldFileIn(AT_FDCWD, path, path, file, error);
}

bool CreateHeldFileIn(int folder, const std::string& name, const std::string& path, CFile& file, CFileException* error) {
  auto fail = [&](int err) {
    if (error) *error = FileError(path, err);
    return false;
  };
  file.Close();
  EndHoldsOfRemovedFiles();
  if (int err = InjectedFault(FileOp::Open, path)) return fail(err);
  const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno);
  // Another run may have found the new file unheld in the moment before the lock and be removing
  // it: then the name is taken (or gone), which the caller handles like any taken name.
  struct stat st {};
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || !NamesFileIn(folder, name, IdOf(st))) {
    ::close(fd);
    return fail(EEXIST);
  }
  Holds().push_back({fd, IdOf(st)});
  if (!file.OpenDescriptor(fd, path, CFile::modeReadWrite, error)) {
    ::unlinkat(folder, name.c_str(), 0);
    ::close(fd);
    Holds().pop_back();
    return false;
  }
  return true;
}

bool OpenHeldFile(const CFileIdentity& id, const std::string& path, CFile& file, CFileException* error) {
  file.Close();
  if (int err = InjectedFault(FileOp::Open, path)) {
    if (error) *error = FileError(path, err);
    return false;
  }
  EndHoldsOfRemovedFiles();
  const auto hold = FindHold({id.device, id.inode});
  if (hold == Holds().end()) {
    if (error) *error = FileError(path, ENOENT);
    return false;
  }
  return file.OpenDescriptor(hold->fd, path, CFile::modeRead, error);
}

bool IsHeldByThisRun(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && FindHold(IdOf(st)) != Holds().end();
}

bool RemoveUnlessHeld(const std::string& path) { return RemoveUnlessHeldIn(AT_FDCWD, path, static_cast<uid_t>(-1)); }

bool RemoveUnlessHeldIn(int folder, const std::string& name, uid_t owner) {
  const char* entry = name.c_str();
  auto owned = [owner](const struct stat& st) { return owner == static_cast<uid_t>(-1) || st.st_uid == owner; };
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat st {};
    if (::fstatat(folder, entry, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode) || !owned(st)) return false;
    // Links, pipes, devices: never opened, never followed; no run holds such a name.
    if (!S_ISREG(st.st_mode)) return ::unlinkat(folder, entry, 0) == 0 || errno == ENOENT;
    if (FindHold(IdOf(st)) != Holds().end()) return false;
    const int fd = ::openat(folder, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ELOOP) continue;  // changed since the look: look again
      return false;
    }
    // Held by a live run, or open in one: in use.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return false;
    }
    // The lock must be on the file the name still names; nobody removes a file locked so.
    struct stat locked {};
    if (::fstat(fd, &locked) == 0 && owned(locked) && NamesFileIn(folder, name, IdOf(locked))) {
      const bool removed = ::unlinkat(folder, entry, 0) == 0 || errno == ENOENT;
      ::close(fd);
      return removed;
    }
    ::close(fd);
  }
  return false;
}

void RemoveHeldFile(const std::string& path) {
  auto hold = HoldOf(path);
  if (hold == Holds().end()) return;
  if (hold->shared) {
    // The program may still need the file: it goes only once the program's copy of the hold has
    // ended too (its descriptor is closed when it ends).
    ::close(hold->fd);
    Holds().erase(hold);
    RemoveUnlessHeld(path);
    return;
  }
  // Removed while still held, so no other run can take the name in between.
  ::unlink(path.c_str());
  ::close(hold->fd);
  Holds().erase(hold);
}

int ShareHold(const std::string& path) {
  auto hold = HoldOf(path);
  if (hold == Holds().end()) return -1;
  hold->shared = true;
  return hold->fd;
}

size_t HeldFileCount() {
  EndHoldsOfRemovedFiles();
  return Holds().size();
}

void ReleaseAllHolds() {
  for (const Hold& hold : Holds()) ::close(hold.fd);
  Holds().clear();
}

CFileException::CFileException(std::string path, int error)
    : std::runtime_error(path + ": " + std::strerror(error)), m_path(std::move(path)), m_error(error) {}

CFileException::CFileException(std::string path, int error, std::string reason)
    : std::runtime_error(path + ": " + reason), m_path(std::move(path)), m_error(error), m_reason(std::move(reason)) {}

std::string CFileException::GetReason() const { return m_reason.empty() ? std::strerror(m_error) : m_reason; }

CFile::~CFile() { Release(); }

int CFile::Release() noexcept {
  m_isRange = false;
  m_pieces.clear();
  m_pieceEnds.clear();
  m_rangeLength = m_position = 0;
  if (m_fd < 0) return 0;
  const int fd = m_fd;
  m_fd = -1;
  OpenFiles().erase({m_device, m_inode});
  return ::close(fd) != 0 && errno != EINTR ? errno : 0;
}

bool CFile::Open(const std::string& path, unsigned flags, CFileException* error) {
  auto fail = [&](int err) {
    if (error) *error = FileError(path, err);
    return false;
  };
  Release();  // what went wrong closing the previous file is no failure of this open
  if (int err = InjectedFault(FileOp::Open, path)) return fail(err);

  const bool create = (flags & modeCreate) != 0;
  int oflags = O_CLOEXEC;
  if (flags & modeReadWrite) oflags |= O_RDWR;
  else if (flags & modeWrite) oflags |= O_WRONLY;
  else oflags |= O_RDONLY;
  if (create) oflags |= O_CREAT;  // truncated below, once the lock is held

  // Non-blocking only for the open itself, so that a pipe cannot hang it; refused just below.
  int fd = ::open(path.c_str(), oflags | O_NONBLOCK, 0666);
  if (fd < 0) return fail(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (error) *error = CFileException(path, ENODEV, reason::kNotARegularFile);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  // shareDenyNone: no hold of any kind, as the reader of a settings file wants.
  const bool exclusive = (flags & shareDenyNone) == 0;
  const FileId id = IdOf(st);
  if (exclusive && OpenFiles().count(id)) {
    ::close(fd);
    return fail(EBUSY);
  }
  // flock locks belong to the open file description, so an open that writes conflicts with any
  // open in another process, and with another run's hold; runs may read a file at once (two
  // runs on one source). A file this run holds already keeps other writers out. Within this
  // process the table of open files keeps every open exclusive.
  const int lock = (flags & (modeWrite | modeReadWrite)) != 0 ? LOCK_EX : LOCK_SH;
  if (exclusive && FindHold(id) == Holds().end() && ::flock(fd, lock | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err != EWOULDBLOCK) return fail(err);
    // Only a save (or a write) of another run locks a file against readers.
    if (error) {
      *error = CFileException(path, EBUSY, lock == LOCK_SH ? reason::kBeingSavedByAnotherRun : reason::kInUseByAnotherRun);
    }
    return false;
  }
  // Only a file that has bytes (now that the lock is held) is truncated: on ext4 a truncate to 0
  // makes the next close write the whole file back at once, which slows every large copy down.
  if (create && (::fstat(fd, &st) != 0 || st.st_size > 0) && ::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    return fail(err);
  }
  Keep(fd, path, id.first, id.second, exclusive);
  return true;
}

void CFile::Keep(int fd, const std::string& path, dev_t device, ino_t inode, bool exclusive) {
  m_fd = fd;
  m_path = path;
  m_device = exclusive ? device : 0;
  m_inode = exclusive ? inode : 0;
  if (exclusive) OpenFiles().insert({device, inode});
}

bool CFile::OpenDescriptor(int descriptor, const std::string& path, unsigned flags, CFileException* error) {
  auto fail = [&](int err) {
    if (error) *error = FileError(path, err);
    return false;
  };
  Release();
  const int fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return fail(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(err);
  }
  const bool exclusive = (flags & shareDenyNone) == 0;
  const FileId id = IdOf(st);
  if (exclusive && OpenFiles().count(id)) {
    ::close(fd);
    return fail(EBUSY);
  }
  Keep(fd, path, id.first, id.second, exclusive);
  return true;
}

CFileOrigin::CFileOrigin(const CFile& file) : m_path(file.GetFilePath()) { TakeDescriptorOf(file); }

void CFileOrigin::TakeDescriptorOf(const CFile& file) {
  const int fd = file.GetDescriptor() < 0 ? -1 : ::fcntl(file.GetDescriptor(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) throw FileError(file.GetFilePath(), file.GetDescriptor() < 0 ? EBADF : errno);
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
  // Which file it reads, for ReadsAsOne.
  struct stat st {};
  const bool known = ::fstat(m_fd, &st) == 0;
  m_device = known ? st.st_dev : 0;
  m_inode = known ? st.st_ino : 0;
}

bool CFileOrigin::ReadsAsOne(const CFileOrigin& other) const {
  return m_inode != 0 && m_device == other.m_device && m_inode == other.m_inode && m_shift == other.m_shift;
}

CFileOrigin::~CFileOrigin() {
  if (m_fd >= 0) ::close(m_fd);
}

void CFileOrigin::RepointTo(const CFile& copy, uint64_t shift) {
  TakeDescriptorOf(copy);
  m_shift = shift;
}

void RaiseOpenFileLimit() {
  rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);  // where it is refused, the old limit stays
}

bool CFile::OpenPieces(CFilePieces pieces, const std::string& path, CFileException* error) {
  Release();  // what went wrong closing the previous file is no failure of this open
  if (int err = InjectedFault(FileOp::Open, path)) {
    if (error) *error = FileError(path, err);
    return false;
  }
  for (const CFilePiece& piece : pieces) {
    if (!piece.origin || piece.origin->Descriptor() < 0) {
      if (error) *error = CFileException(path, EBADF);
      return false;
    }
  }
  m_path = path;
  m_isRange = true;
  m_pieces.clear();
  for (CFilePiece& piece : pieces) {
    if (piece.length == 0) continue;
    m_rangeLength += piece.length;
    m_pieceEnds.push_back(m_rangeLength);
    m_pieces.push_back(std::move(piece));
  }
  m_position = 0;
  return true;
}

CFilePieces CFile::PiecesOf(uint64_t from, uint64_t to) const {
  if (!m_isRange) {
    to = std::min(to, GetLength());
    if (to <= from) return {};
    return {{std::make_shared<CFileOrigin>(*this), from, to - from}};
  }
  CFilePieces cut;
  to = std::min(to, m_rangeLength);
  uint64_t pieceStart = 0;
  for (size_t i = 0; i < m_pieces.size() && pieceStart < to; pieceStart = m_pieceEnds[i++]) {
    const uint64_t first = std::max(from, pieceStart), last = std::min(to, m_pieceEnds[i]);
    if (first >= last) continue;
    cut.push_back({m_pieces[i].origin, m_pieces[i].start + (first - pieceStart), last - first});
  }
  return cut;
}

size_t CFile::PieceAt(uint64_t position, uint64_t& into) const {
  const auto found = std::upper_bound(m_pieceEnds.begin(), m_pieceEnds.end(), position);
  const size_t index = static_cast<size_t>(found - m_pieceEnds.begin());
  into = index < m_pieces.size() ? position - (m_pieceEnds[index] - m_pieces[index].length) : 0;
  return index;
}

void CFile::Close() {
  if (const int err = Release()) Fail(err);
}

void CFile::Fail(int error) const { throw FileError(m_path, error); }

CFileIdentity CFile::GetIdentity() const {
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return {};
  return {st.st_dev, st.st_ino};
}

uint64_t CFile::GetLength() const {
  if (m_isRange) return m_rangeLength;
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) Fail(errno);
  return static_cast<uint64_t>(st.st_size);
}

uint64_t CFile::Seek(int64_t offset, SeekPosition from) {
  if (int err = InjectedFault(FileOp::Seek, m_path)) Fail(err);
  if (m_isRange) {
    const int64_t base = from == begin ? 0 : from == current ? static_cast<int64_t>(m_position)
                                                             : static_cast<int64_t>(m_rangeLength);
    if (offset < -base) Fail(EINVAL);
    m_position = static_cast<uint64_t>(base + offset);
    return m_position;
  }
  int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
  off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), whence);
  if (pos < 0) Fail(errno);
  return static_cast<uint64_t>(pos);
}

size_t CFile::Read(void* buffer, size_t count) {
  // A poll point of long reads: a lease break is served here, before the view picks its file;
  // and a stop of long work is seen here, also in a walk that copies nothing.
  PollRoutedSignals();
  ReportCopied(0);
  if (int err = InjectedFault(FileOp::Read, m_path)) Fail(err);
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  if (m_isRange) count = static_cast<size_t>(std::min<uint64_t>(count, RangeBytesLeft()));
  while (done < count) {
    size_t want = std::min(count - done, kMaxIoChunk);
    ssize_t n;
    if (m_isRange) {
      uint64_t into = 0;
      const CFilePiece& piece = m_pieces[PieceAt(m_position, into)];
      want = static_cast<size_t>(std::min<uint64_t>(want, piece.length - into));
      n = ::pread(piece.origin->Descriptor(), out + done, want,
                  static_cast<off_t>(piece.origin->OffsetOf(piece.start + into)));
    } else {
      n = ::read(m_fd, out + done, want);
    }
    if (n < 0) {
      if (errno == EINTR && g_terminationSignal == 0) continue;
      Fail(errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
    if (m_isRange) m_position += static_cast<uint64_t>(n);
  }
  return done;
}

void CFile::Write(const void* buffer, size_t count) {
  if (int err = InjectedFault(FileOp::Write, m_path)) Fail(err);
  if (m_isRange) Fail(EBADF);  // views are for reading
  const auto* in = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(m_fd, in + done, std::min(count - done, kMaxIoChunk));
    if (n < 0) {
      if (errno == EINTR && g_terminationSignal == 0) continue;
      Fail(errno);
    }
    done += static_cast<size_t>(n);
  }
}

void CFile::Flush() {
  if (int err = InjectedFault(FileOp::Flush, m_path)) Fail(err);
  if (::fsync(m_fd) != 0) Fail(errno);
}

// Spliced through a pipe, the bytes are copied once, page cache to page cache, into large pages
// that are cheap to drop later; a read/write loop copies them twice and takes about 1.4 times as
// long. What the system cannot splice goes through a buffer, whose read or write then raises a
// real error with its file's path and reason.
uint64_t CFile::CopyFrom(CFile& source, uint64_t count) {
  if (m_isRange) Fail(EBADF);
  // A view ends where its range does, whatever lies behind it in the file.
  if (source.m_isRange) count = std::min(count, source.RangeBytesLeft());
  const size_t bufferBytes = static_cast<size_t>(std::min<uint64_t>(count, kCopyChunkBytes));
  std::unique_ptr<unsigned char[]> buffer;
  auto Buffer = [&] {
    if (!buffer) buffer.reset(new unsigned char[bufferBytes]);
    return buffer.get();
  };
  uint64_t done = 0;
  ReportCopied(0);  // a stop asked for before this copy ends it before its first step
  // Blocks taken at once cost ext4 far less than a reservation per page as the bytes come (the
  // copy takes about 0.8 times as long); the size still grows only with the bytes written, and
  // where the system cannot or the disk is short, the writes go on as they would have.
  struct stat from {};
  const off_t writeAt = ::lseek(m_fd, 0, SEEK_CUR);
  if (source.m_isRange) {
    if (count > 0 && writeAt >= 0) (void)::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, writeAt, static_cast<off_t>(count));
  } else {
    const off_t readAt = ::lseek(source.m_fd, 0, SEEK_CUR);
    if (count > 0 && readAt >= 0 && writeAt >= 0 && ::fstat(source.m_fd, &from) == 0 && from.st_size > readAt) {
      const uint64_t coming = std::min<uint64_t>(count, static_cast<uint64_t>(from.st_size - readAt));
      (void)::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, writeAt, static_cast<off_t>(coming));
    }
  }
  CopyPipe pipe;
  int pipeBytes = 0;
  if (count > 0 && ::pipe2(pipe.ends, O_CLOEXEC) == 0) {
    // The default pipe moves 64 KiB per call; the system may refuse a bigger one.
    pipeBytes = ::fcntl(pipe.ends[1], F_SETPIPE_SZ, static_cast<int>(kCopyChunkBytes));
    if (pipeBytes < 0) pipeBytes = ::fcntl(pipe.ends[1], F_GETPIPE_SZ);
  }
  while (pipeBytes > 0 && done < count) {
    // A poll point of long copies: a lease break is served here, before the view picks its file.
    PollRoutedSignals();
    if (int err = InjectedFault(FileOp::Read, source.m_path)) source.Fail(err);
    if (int err = InjectedFault(FileOp::Write, m_path)) Fail(err);
    size_t want = static_cast<size_t>(std::min<uint64_t>(count - done, static_cast<uint64_t>(pipeBytes)));
    ssize_t in;
    if (source.m_isRange) {
      // A view reads at its own position in the piece there, never moving a descriptor's.
      uint64_t into = 0;
      const CFilePiece& piece = source.m_pieces[source.PieceAt(source.m_position, into)];
      want = static_cast<size_t>(std::min<uint64_t>(want, piece.length - into));
      loff_t readAt = static_cast<loff_t>(piece.origin->OffsetOf(piece.start + into));
      in = ::splice(piece.origin->Descriptor(), &readAt, pipe.ends[1], nullptr, want, 0);
    } else {
      in = ::splice(source.m_fd, nullptr, pipe.ends[1], nullptr, want, 0);
    }
    if (in < 0 && errno == EINTR) continue;  // the fault check above stops a terminated run
    if (in <= 0) break;  // the end, or a source the system cannot splice: the loop below decides
    if (source.m_isRange) source.m_position += static_cast<uint64_t>(in);
    size_t pending = static_cast<size_t>(in);
    while (pending > 0) {
      const ssize_t out = ::splice(pipe.ends[0], nullptr, m_fd, nullptr, pending, 0);
      if (out > 0) {
        pending -= static_cast<size_t>(out);
      } else if (out == 0 || errno != EINTR) {
        break;
      }
    }
    if (pending > 0) {
      // The destination takes no splice: the rest goes as plain writes, from here on.
      pipeBytes = 0;
      while (pending > 0) {
        const ssize_t n = ::read(pipe.ends[0], Buffer(), std::min(pending, bufferBytes));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail(n < 0 ? errno : EIO);
        Write(Buffer(), static_cast<size_t>(n));
        pending -= static_cast<size_t>(n);
      }
    }
    done += static_cast<uint64_t>(in);
    ReportCopied(static_cast<uint64_t>(in));
  }
  while (done < count) {
    const size_t got = source.Read(Buffer(), static_cast<size_t>(std::min<uint64_t>(count - done, bufferBytes)));
    if (got == 0) break;
    Write(Buffer(), got);
    done += got;
    ReportCopied(got);
  }
  return done;
}

bool CFile::TakeReadLease(int signalNumber, CFileException* error) {
  auto fail = [&](int err) {
    if (error) *error = CFileException(m_path, err);
    return false;
  };
  if (m_fd < 0) return fail(EBADF);
  // The signal first: a break that comes at once must not go to the default (SIGIO) action.
  if (::fcntl(m_fd, F_SETSIG, signalNumber) != 0) return fail(errno);
  if (::fcntl(m_fd, F_SETLEASE, F_RDLCK) != 0) return fail(errno);
  return true;
}

bool CFile::HoldsReadLease() const { return m_fd >= 0 && ::fcntl(m_fd, F_GETLEASE) == F_RDLCK; }

void CFile::ReleaseLease() {
  if (m_fd >= 0) (void)::fcntl(m_fd, F_SETLEASE, F_UNLCK);
}

bool CFile::ReadSmallFile(const std::string& path, std::string& content, CFileException* error) {
  content.clear();
  CFile file;
  if (!file.Open(path, modeRead | shareDenyNone | typeBinary, error)) return false;
  try {
    const uint64_t length = file.GetLength();
    if (length > kSmallFileLimit) {
      if (error) *error = CFileException(path, EFBIG);
      return false;
    }
    content.resize(static_cast<size_t>(length));
    content.resize(file.Read(content.data(), content.size()));
  } catch (const CFileException& failure) {
    if (error) *error = failure;
    content.clear();
    return false;
  }
  return true;
}

void CFile::Remove(const std::string& path) {
  int err = InjectedFault(FileOp::Remove, path);
  if (!err && ::unlink(path.c_str()) != 0) err = errno;
  if (err) throw FileError(path, err);
}

void CFile::Rename(const std::string& from, const std::string& to) {
  int err = InjectedFault(FileOp::Rename, from);
  if (!err && ::rename(from.c_str(), to.c_str()) != 0) err = errno;
  if (err) throw FileError(from, err);
}

size_t CFile::GetNameLimit(const std::string& folder) {
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

namespace {

constexpr char kNewFileSuffix[] = ".kt-save";

// The part of the new file's name before the run's number: "." + the target's name + ".". A
// name too long to take the marks keeps what fits of it beside a digest of the whole, so it
// still names this target alone.
std::string NewFileStem(size_t nameLimit, const std::string& name) {
  constexpr size_t kNumberRoom = 10;  // the longest process number
  const size_t marks = 2 + kNumberRoom + sizeof kNewFileSuffix - 1;
  return "." + NameWithin(name, nameLimit > marks ? nameLimit - marks : 1) + ".";
}

// Whether name is that of a save's new file: "." + a name + "." + a process number + the suffix.
bool IsNewFileName(const std::string& name) {
  const size_t suffixBytes = sizeof kNewFileSuffix - 1;
  if (name.size() < 4 + suffixBytes || name[0] != '.') return false;
  if (name.compare(name.size() - suffixBytes, suffixBytes, kNewFileSuffix) != 0) return false;
  const size_t numberEnd = name.size() - suffixBytes;
  const size_t dot = name.rfind('.', numberEnd - 1);
  if (dot == std::string::npos || dot < 2 || dot + 1 == numberEnd) return false;
  return name.find_first_not_of("0123456789", dot + 1) == numberEnd;
}

// New files that saves into the folder open on folder left when their runs ended before the
// rename: every one of the user's goes (never one a live run is still writing: that one is held).
void RemoveLeftoverNewFiles(int folder) {
  const int listingFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listingFd < 0) return;  // a folder the user may not list keeps what it has
  DIR* listing = ::fdopendir(listingFd);
  if (!listing) {
    ::close(listingFd);
    return;
  }
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(listing)) {
    if (IsNewFileName(entry->d_name)) leftovers.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  for (const std::string& name : leftovers) RemoveUnlessHeldIn(folder, name, ::geteuid());
}

// The file a save replaces: path, or the file its chain of symbolic links names (which need not
// exist yet), following only links that the user or root owns.
bool FollowOwnLinks(std::string path, std::string& target, std::string& reason) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      target = path;
      return true;
    }
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
      reason = path + " is a symbolic link of another user";
      return false;
    }
    std::string next(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), next.data(), next.size());
    if (n < 0) {
      reason = std::strerror(errno);
      return false;
    }
    next.resize(static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    path = (!next.empty() && next[0] == '/') ? next : path.substr(0, slash + 1) + next;
  }
  reason = std::strerror(ELOOP);
  return false;
}

// The target's mode, owner and group for the new file; a new target gets what a new file gets.
void TakeAttributes(CFile& file, const struct stat* old) {
  if (int err = InjectedFault(FileOp::SetAttributes, file.GetFilePath())) throw FileError(file.GetFilePath(), err);
  const int fd = file.GetDescriptor();
  mode_t mode;
  if (old) {
    // Owner first: a change of owner clears the set-user and set-group bits.
    const uid_t owner = ::geteuid() == 0 ? old->st_uid : static_cast<uid_t>(-1);
    if (::fchown(fd, owner, old->st_gid) != 0 && errno != EPERM) throw FileError(file.GetFilePath(), errno);
    mode = old->st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) throw FileError(file.GetFilePath(), errno);
}

// What a save may replace: nothing yet, or a regular file that may be written. exists and old
// tell what is there.
bool CheckSaveTarget(int folder, const std::string& name, struct stat& old, bool& exists, std::string& reason) {
  exists = ::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) {
    reason = std::strerror(errno);
    return false;
  }
  if (!exists) return true;
  if (!S_ISREG(old.st_mode)) {
    reason = S_ISDIR(old.st_mode) ? std::strerror(EISDIR) : reason::kNotARegularFile;
    return false;
  }
  // A file nobody may write is read-only for the superuser too.
  if ((old.st_mode & 0222) == 0) {
    reason = reason::kReadOnlyFile;
    return false;
  }
  if (::faccessat(folder, name.c_str(), W_OK, 0) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  return true;
}

// A failed flush of the folder comes after the rename: the file is replaced all the same.
void FlushFolder(int folder, const std::string& folderPath) {
  if (InjectedFault(FileOp::Flush, folderPath)) return;
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

struct DescriptorCloser {
  int fd;
  ~DescriptorCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool ReplaceFile(const std::string& target, const ContentWriter& write, std::string& reason) {
  if (target.empty()) {
    reason = std::strerror(ENOENT);
    return false;
  }
  std::string path = target;
  if (path[0] != '/') {
    char* here = ::getcwd(nullptr, 0);
    if (!here) {
      reason = std::string("the current folder cannot be found: ") + std::strerror(errno);
      return false;
    }
    path = std::string(here) + "/" + path;
    std::free(here);
  }
  std::string resolved;
  if (!FollowOwnLinks(path, resolved, reason)) return false;
  const std::string folderPath = resolved.substr(0, resolved.rfind('/') + 1);
  const std::string name = resolved.substr(folderPath.size());
  if (name.empty()) {
    reason = std::strerror(EISDIR);
    return false;
  }

  // The folder once, by the path the user chose; from here on every step goes through this
  // descriptor, so that nobody who may rename entries in it can steer a step to another file.
  if (int err = InjectedFault(FileOp::Open, folderPath)) {
    reason = reason::CannotMakeNewFileIn(folderPath, std::strerror(err));
    return false;
  }
  const int folder = ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    reason = reason::CannotMakeNewFileIn(folderPath, std::strerror(errno));
    return false;
  }
  const DescriptorCloser closeFolder{folder};

  // Two saves to one target at once: the second is refused while the first holds the target. A
  // save that ended between the look and the lock leaves a new file there: look again.
  struct stat old {};
  bool exists = false;
  int targetLock = -1;
  for (int attempt = 0; targetLock < 0; ++attempt) {
    if (!CheckSaveTarget(folder, name, old, exists, reason)) return false;
    if (!exists) break;
    targetLock = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat locked {};
    if (targetLock >= 0 && ::fstat(targetLock, &locked) == 0 && IdOf(locked) == IdOf(old)) break;
    const int err = targetLock < 0 ? errno : 0;  // 0: another file took the name meanwhile
    if (targetLock >= 0) ::close(targetLock);
    targetLock = -1;
    if (attempt == 3) {
      reason = err == 0 || err == ENOENT || err == ELOOP ? reason::kChangedWhileSaved : std::strerror(err);
      return false;
    }
  }
  const DescriptorCloser closeLock{targetLock};
  if (targetLock >= 0 && ::flock(targetLock, LOCK_EX | LOCK_NB) != 0) {
    reason = reason::kInUseByAnotherRun;
    return false;
  }

  RemoveLeftoverNewFiles(folder);
  const std::string newName =
      NewFileStem(CFile::GetNameLimit(folderPath), name) + std::to_string(::getpid()) + kNewFileSuffix;
  const std::string newPath = folderPath + newName;  // for messages only
  CFile file;
  CFileException error;
  if (!CreateHeldFileIn(folder, newName, newPath, file, &error)) {
    reason = reason::CannotMakeNewFileIn(folderPath, error.GetReason());
    return false;
  }
  struct stat created {};
  (void)::fstat(file.GetDescriptor(), &created);
  const FileId createdId = IdOf(created);
  try {
    if (!write(file, reason)) {
      RemoveHeldNameIn(folder, newName, createdId);
      return false;
    }
    file.Flush();
    TakeAttributes(file, exists ? &old : nullptr);
    if (int err = InjectedFault(FileOp::Rename, newPath)) throw FileError(newPath, err);
    // Only this run's file goes over the target, never what took its name meanwhile.
    struct stat written {};
    if (::fstat(file.GetDescriptor(), &written) != 0 || IdOf(written) != createdId ||
        !NamesFileIn(folder, newName, createdId)) {
      throw CFileException(newPath, EEXIST, reason::kNewFileReplaced);
    }
    if (::renameat(folder, newName.c_str(), folder, name.c_str()) != 0) {
      // Gone from its name since the check: removed by someone who may rename entries here.
      if (errno == ENOENT) throw CFileException(newPath, ENOENT, reason::kNewFileReplaced);
      throw FileError(newPath, errno);
    }
    // A swap in the moment between the check and the rename put something else over the target:
    // that is no save, whatever the target now holds.
    if (!NamesFileIn(folder, name, createdId)) throw CFileException(newPath, EEXIST, reason::kNewFileReplaced);
  } catch (const CFileException& failure) {
    RemoveHeldNameIn(folder, newName, createdId);
    reason = failure.GetReason();
    return false;
  }
  EndHoldOf(createdId);
  try {
    file.Close();
  } catch (const CFileException&) {
    // Flushed before the rename: a failing close loses nothing.
  }
  FlushFolder(folder, folderPath);
  return true;
}
