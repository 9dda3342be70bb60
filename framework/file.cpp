#include "framework/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

#include "framework/error_report.h"

namespace {

FileFaultHook& FaultHook() {
  static FileFaultHook hook;
  return hook;
}

int InjectedFault(FileOp op, const std::string& path) {
  const FileFaultHook& hook = FaultHook();
  return hook ? hook(op, path) : 0;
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

CFileException::CFileException(std::string path, int error)
    : std::runtime_error(path + ": " + std::strerror(error)), m_path(std::move(path)), m_error(error) {}

CFileException::CFileException(std::string path, int error, std::string reason)
    : std::runtime_error(path + ": " + reason), m_path(std::move(path)), m_error(error), m_reason(std::move(reason)) {}

std::string CFileException::GetReason() const { return m_reason.empty() ? std::strerror(m_error) : m_reason; }

CFile::~CFile() {
  if (m_fd >= 0) ::close(m_fd);
}

bool CFile::Open(const std::string& path, unsigned flags, CFileException* error) {
  auto fail = [&](int err) {
    if (error) *error = CFileException(path, err);
    return false;
  };
  Close();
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

  // flock locks belong to the open file description, so a second open in this process
  // conflicts just as one in another instance does.
  if (!(flags & shareDenyNone) && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return fail(err);
  }
  // Only a file that has bytes (now that the lock is held) is truncated: on ext4 a truncate to 0
  // makes the next close write the whole file back at once, which slows every large copy down.
  if (create && (::fstat(fd, &st) != 0 || st.st_size > 0) && ::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    return fail(err);
  }
  m_fd = fd;
  m_path = path;
  return true;
}

void CFile::Close() {
  if (m_fd < 0) return;
  int fd = m_fd;
  m_fd = -1;
  if (::close(fd) != 0 && errno != EINTR) Fail(errno);
}

void CFile::Fail(int error) const { throw CFileException(m_path, error); }

uint64_t CFile::GetLength() const {
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) Fail(errno);
  return static_cast<uint64_t>(st.st_size);
}

uint64_t CFile::Seek(int64_t offset, SeekPosition from) {
  if (int err = InjectedFault(FileOp::Seek, m_path)) Fail(err);
  int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
  off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), whence);
  if (pos < 0) Fail(errno);
  return static_cast<uint64_t>(pos);
}

size_t CFile::Read(void* buffer, size_t count) {
  if (int err = InjectedFault(FileOp::Read, m_path)) Fail(err);
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::read(m_fd, out + done, std::min(count - done, kMaxIoChunk));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void CFile::Write(const void* buffer, size_t count) {
  if (int err = InjectedFault(FileOp::Write, m_path)) Fail(err);
  const auto* in = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(m_fd, in + done, std::min(count - done, kMaxIoChunk));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    done += static_cast<size_t>(n);
  }
}

// Spliced through a pipe, the bytes are copied once, page cache to page cache, into large pages
// that are cheap to drop later; a read/write loop copies them twice and takes about 1.4 times as
// long. What the system cannot splice goes through a buffer, whose read or write then raises a
// real error with its file's path and reason.
uint64_t CFile::CopyFrom(CFile& source, uint64_t count) {
  const size_t bufferBytes = static_cast<size_t>(std::min<uint64_t>(count, kCopyChunkBytes));
  std::unique_ptr<unsigned char[]> buffer;
  auto Buffer = [&] {
    if (!buffer) buffer.reset(new unsigned char[bufferBytes]);
    return buffer.get();
  };
  uint64_t done = 0;
  // Blocks taken at once cost ext4 far less than a reservation per page as the bytes come (the
  // copy takes about 0.8 times as long); the size still grows only with the bytes written, and
  // where the system cannot or the disk is short, the writes go on as they would have.
  struct stat from {};
  const off_t readAt = ::lseek(source.m_fd, 0, SEEK_CUR);
  const off_t writeAt = ::lseek(m_fd, 0, SEEK_CUR);
  if (count > 0 && readAt >= 0 && writeAt >= 0 && ::fstat(source.m_fd, &from) == 0 && from.st_size > readAt) {
    const uint64_t coming = std::min<uint64_t>(count, static_cast<uint64_t>(from.st_size - readAt));
    (void)::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, writeAt, static_cast<off_t>(coming));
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
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count - done, static_cast<uint64_t>(pipeBytes)));
    const ssize_t in = ::splice(source.m_fd, nullptr, pipe.ends[1], nullptr, want, 0);
    if (in < 0 && errno == EINTR) continue;
    if (in <= 0) break;  // the end, or a source the system cannot splice: the loop below decides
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
  }
  while (done < count) {
    const size_t got = source.Read(Buffer(), static_cast<size_t>(std::min<uint64_t>(count - done, bufferBytes)));
    if (got == 0) break;
    Write(Buffer(), got);
    done += got;
  }
  return done;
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
  if (err) throw CFileException(path, err);
}

void CFile::Rename(const std::string& from, const std::string& to) {
  int err = InjectedFault(FileOp::Rename, from);
  if (!err && ::rename(from.c_str(), to.c_str()) != 0) err = errno;
  if (err) throw CFileException(from, err);
}

size_t CFile::GetNameLimit(const std::string& folder) {
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<size_t>(limit) : NAME_MAX;
}
