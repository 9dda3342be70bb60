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
    if (error) *error = CFileException(path, ENODEV, "not a regular file");
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  // flock locks belong to the open file description, so a second open in this process
  // conflicts just as one in another instance does.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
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
