#include "framework/file.h"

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

#include "framework/long_work.h"
#include "framework/message_catalogue.h"

namespace {

// The files this process's file objects hold open.
std::set<CFileIdentity>& OpenFiles() {
  static std::set<CFileIdentity> files;
  return files;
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
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || !NamesFileIn(folder, name, IdentityOf(st))) {
    ::close(fd);
    return fail(EEXIST);
  }
  AddHold(fd, IdentityOf(st));
  if (!file.OpenDescriptor(fd, path, CFile::modeReadWrite, error)) {
    RemoveHeldNameIn(folder, name, IdentityOf(st));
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
  const int hold = HoldDescriptorOf(id);
  if (hold < 0) {
    if (error) *error = FileError(path, ENOENT);
    return false;
  }
  return file.OpenDescriptor(hold, path, CFile::modeRead, error);
}

CFile::~CFile() { Release(); }

int CFile::Release() noexcept {
  m_isRange = false;
  m_table.reset();
  m_rangeLength = m_position = 0;
  if (m_fd < 0) return 0;
  const int fd = m_fd;
  m_fd = -1;
  OpenFiles().erase(m_id);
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
  const CFileIdentity id = IdentityOf(st);
  if (exclusive && OpenFiles().count(id)) {
    ::close(fd);
    return fail(EBUSY);
  }
  // flock locks belong to the open file description, so an open that writes conflicts with any
  // open in another process, and with another run's hold; runs may read a file at once (two
  // runs on one source). A file this run holds already keeps other writers out. Within this
  // process the table of open files keeps every open exclusive.
  const int lock = (flags & (modeWrite | modeReadWrite)) != 0 ? LOCK_EX : LOCK_SH;
  if (exclusive && HoldDescriptorOf(id) < 0 && ::flock(fd, lock | LOCK_NB) != 0) {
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
  Keep(fd, path, id, exclusive);
  return true;
}

void CFile::Keep(int fd, const std::string& path, const CFileIdentity& id, bool exclusive) {
  m_fd = fd;
  m_path = path;
  m_id = exclusive ? id : CFileIdentity();
  if (exclusive) OpenFiles().insert(id);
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
  const CFileIdentity id = IdentityOf(st);
  if (exclusive && OpenFiles().count(id)) {
    ::close(fd);
    return fail(EBUSY);
  }
  Keep(fd, path, id, exclusive);
  return true;
}

void RaiseOpenFileLimit() {
  rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);  // where it is refused, the old limit stays
}

bool CFile::OpenPieces(CFilePieces pieces, const std::string& path, CFileException* error) {
  auto table = std::make_shared<FilePieceTable>();
  uint64_t length = 0;
  for (CFilePiece& piece : pieces) {
    if (piece.length == 0) continue;
    length += piece.length;
    table->ends.push_back(length);
    if (std::find(table->origins.begin(), table->origins.end(), piece.origin) == table->origins.end()) {
      table->origins.push_back(piece.origin);
    }
    table->pieces.push_back(std::move(piece));
  }
  return OpenPieces(std::shared_ptr<const FilePieceTable>(std::move(table)), path, error);
}

bool CFile::OpenPieces(std::shared_ptr<const FilePieceTable> table, const std::string& path, CFileException* error) {
  Release();  // what went wrong closing the previous file is no failure of this open
  if (int err = InjectedFault(FileOp::Open, path)) {
    if (error) *error = FileError(path, err);
    return false;
  }
  for (const std::shared_ptr<CFileOrigin>& origin : table->origins) {
    if (!origin || origin->Descriptor() < 0) {
      if (error) *error = CFileException(path, EBADF);
      return false;
    }
  }
  m_path = path;
  m_isRange = true;
  m_rangeLength = table->ends.empty() ? 0 : table->ends.back();
  m_table = std::move(table);
  m_position = 0;
  return true;
}

CFilePieces CFile::PiecesOf(uint64_t from, uint64_t to) const {
  if (!m_isRange) {
    to = std::min(to, GetLength());
    if (to <= from) return {};
    return {{std::make_shared<CFileOrigin>(m_fd, m_path), from, to - from}};
  }
  CFilePieces cut;
  to = std::min(to, m_rangeLength);
  const CFilePieces& pieces = m_table->pieces;
  const std::vector<uint64_t>& ends = m_table->ends;
  uint64_t into = 0;
  for (size_t i = from < to ? PieceAt(from, into) : pieces.size(); i < pieces.size(); ++i) {
    const uint64_t pieceStart = ends[i] - pieces[i].length;
    if (pieceStart >= to) break;
    const uint64_t first = std::max(from, pieceStart), last = std::min(to, ends[i]);
    if (first < last) cut.push_back({pieces[i].origin, pieces[i].start + (first - pieceStart), last - first});
  }
  return cut;
}

size_t CFile::PieceAt(uint64_t position, uint64_t& into) const {
  const CFilePieces& pieces = m_table->pieces;
  const std::vector<uint64_t>& ends = m_table->ends;
  const auto found = std::upper_bound(ends.begin(), ends.end(), position);
  const size_t index = static_cast<size_t>(found - ends.begin());
  into = index < pieces.size() ? position - (ends[index] - pieces[index].length) : 0;
  return index;
}

void CFile::Close() {
  if (const int err = Release()) Fail(err);
}

void CFile::Fail(int error) const { throw FileError(m_path, error); }

CFileIdentity CFile::GetIdentity() const {
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return {};
  return IdentityOf(st);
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
  // Each read is a step of long work: its hooks see it before the view picks its file (they may
  // stop the work, also a walk that copies nothing, or re-point an origin the view reads).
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
      const CFilePiece& piece = m_table->pieces[PieceAt(m_position, into)];
      want = static_cast<size_t>(std::min<uint64_t>(want, piece.length - into));
      n = ::pread(piece.origin->Descriptor(), out + done, want,
                  static_cast<off_t>(piece.origin->OffsetOf(piece.start + into)));
    } else {
      n = ::read(m_fd, out + done, want);
    }
    if (n < 0) {
      if (errno == EINTR && TerminationSignal() == 0) continue;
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
      if (errno == EINTR && TerminationSignal() == 0) continue;
      Fail(errno);
    }
    done += static_cast<size_t>(n);
  }
}

void CFile::Flush() {
  if (int err = InjectedFault(FileOp::Flush, m_path)) Fail(err);
  if (FlushesSkipped()) return;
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
  // The blocks of what comes taken at once (the copy takes about 0.8 times as long on ext4).
  struct stat from {};
  if (source.m_isRange) {
    ReserveBlocks(count);
  } else {
    const off_t readAt = ::lseek(source.m_fd, 0, SEEK_CUR);
    if (count > 0 && readAt >= 0 && ::fstat(source.m_fd, &from) == 0 && from.st_size > readAt) {
      ReserveBlocks(std::min<uint64_t>(count, static_cast<uint64_t>(from.st_size - readAt)));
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
    if (int err = InjectedFault(FileOp::Read, source.m_path)) source.Fail(err);
    if (int err = InjectedFault(FileOp::Write, m_path)) Fail(err);
    size_t want = static_cast<size_t>(std::min<uint64_t>(count - done, static_cast<uint64_t>(pipeBytes)));
    ssize_t in;
    if (source.m_isRange) {
      // A view reads at its own position in the piece there, never moving a descriptor's.
      uint64_t into = 0;
      const CFilePiece& piece = source.m_table->pieces[source.PieceAt(source.m_position, into)];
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

void CFile::ReserveBlocks(uint64_t count) {
  if (m_isRange || count == 0) return;
  const off_t writeAt = ::lseek(m_fd, 0, SEEK_CUR);
  if (writeAt >= 0) (void)::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, writeAt, static_cast<off_t>(count));
}

bool CFile::ReadSmallFile(const std::string& path, std::string& content, CFileException* error) {
  content.clear();
  CFile file;
  if (!file.Open(path, modeRead | shareDenyNone, error)) return false;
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

size_t CFile::GetNameLimit(const std::string& folder) {
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

size_t CFile::GetNameLimit(int folder) {
  const long limit = ::fpathconf(folder, _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}

