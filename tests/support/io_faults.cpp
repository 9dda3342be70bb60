/*
 * Makes one chosen file operation report an error, so that tests can reach failure paths. While an
 * IoFaultScope lives, its hook passes operations to OnCall, which counts them and picks the one to
 * fail; Describe then tells which it was. The hook holds a pointer to the scope, so the destructor
 * must remove it.
 */
#include "support/io_faults.h"

#include <dirent.h>

#include <cerrno>

namespace kt_test {

int FaultErrnoFor(FileOp op) {
  switch (op) {
    case FileOp::Write: return ENOSPC;
    case FileOp::Read:
    case FileOp::Seek:
    case FileOp::Flush:
    case FileOp::SetAttributes: return EIO;
    case FileOp::Open:
    case FileOp::Rename: return EACCES;
  }
  return EIO;
}

const char* FileOpName(FileOp op) {
  switch (op) {
    case FileOp::Open: return "open";
    case FileOp::Read: return "read";
    case FileOp::Write: return "write";
    case FileOp::Seek: return "seek";
    case FileOp::Flush: return "flush";
    case FileOp::SetAttributes: return "mode or owner change";
    case FileOp::Rename: return "rename";
  }
  return "?";
}

IoFaultScope::IoFaultScope(int failAt, std::optional<FileOp> only, int error)
    : m_failAt(failAt), m_only(only), m_error(error) {
  SetFileFaultHook([this](FileOp op, const std::string& path) { return OnCall(op, path); });
}

IoFaultScope::~IoFaultScope() { SetFileFaultHook(nullptr); }

// With m_failAt 3 and m_only Write, reads and opens are not counted and the third write gets
// ENOSPC, unless m_error names another error. Later calls are still counted but return 0, so a
// fault fires once.
int IoFaultScope::OnCall(FileOp op, const std::string& path) {
  if (m_only && op != *m_only) return 0;
  ++m_calls;
  if (m_calls != m_failAt) return 0;
  m_fired = true;
  m_firedOp = op;
  m_firedPath = path;
  return m_error ? m_error : FaultErrnoFor(op);
}

std::string IoFaultScope::Describe() const {
  if (!m_fired) return "no fault fired (" + std::to_string(m_calls) + " calls)";
  return "call " + std::to_string(m_failAt) + " (" + FileOpName(m_firedOp) + " of " + m_firedPath + ")";
}

int OpenDescriptorCount() {
  const int holds = static_cast<int>(HeldFileCount());  // first: it ends the holds of removed files
  DIR* folder = ::opendir("/proc/self/fd");
  if (!folder) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(folder)) {
    // Skips "." and "..", which are no descriptors.
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(folder);
  // Less the descriptor of this listing itself, and those of the holds on working files.
  return count - 1 - holds;
}

}  // namespace kt_test
