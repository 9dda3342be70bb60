#include "framework/file_pieces.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "framework/file_faults.h"

CFileOrigin::CFileOrigin(int descriptor, const std::string& path) : m_path(path) { TakeDescriptorOf(descriptor, path); }

void CFileOrigin::TakeDescriptorOf(int descriptor, const std::string& path) {
  const int fd = descriptor < 0 ? -1 : ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) throw FileError(path, descriptor < 0 ? EBADF : errno);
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

void CFileOrigin::RepointTo(int descriptor, const std::string& copyPath, uint64_t shift) {
  TakeDescriptorOf(descriptor, copyPath);
  m_shift = shift;
}
