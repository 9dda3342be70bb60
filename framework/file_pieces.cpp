/*
 * Keeps each origin on a duplicated descriptor of its own, so the caller may close the one it
 * passed.
 */
#include "framework/file_pieces.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "framework/file_faults.h"

CFileOrigin::CFileOrigin(int descriptor, const std::string& path) : m_path(path) { TakeDescriptorOf(descriptor, path); }

void CFileOrigin::TakeDescriptorOf(int descriptor, const std::string& path) {
  const int fd = descriptor < 0 ? -1 : ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  // Raised before the old descriptor is closed, so a failed re-point leaves the origin reading its
  // former file at its former shift.
  if (fd < 0) throw FileError(path, descriptor < 0 ? EBADF : errno);
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
  struct stat st {};
  m_id = ::fstat(m_fd, &st) == 0 ? IdentityOf(st) : CFileIdentity();
}

bool CFileOrigin::ReadsAsOne(const CFileOrigin& other) const {
  // Inode 0 marks an identity fstat could not give; two such origins never count as one.
  return m_id.inode != 0 && m_id == other.m_id && m_shift == other.m_shift;
}

CFileOrigin::~CFileOrigin() {
  if (m_fd >= 0) ::close(m_fd);
}

void CFileOrigin::RepointTo(int descriptor, const std::string& copyPath, uint64_t shift) {
  TakeDescriptorOf(descriptor, copyPath);
  m_shift = shift;
}
