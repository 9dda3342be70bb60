// I/O fault injection through the file layer's seam: counts every open, read, write, seek,
// remove and rename, and makes the Nth of them fail with the errno the system gives for it.
#pragma once

#include <optional>
#include <string>

#include "framework/file.h"

namespace kt_test {

// The errno a failing call of that kind gets: a full disk for writes, a permission error for
// opens, removes and renames, an I/O error for reads, seeks, flushes and mode or owner changes.
int FaultErrnoFor(FileOp op);
const char* FileOpName(FileOp op);

// Installs the file layer's fault hook for its lifetime (one at a time). With failAt 0 it only
// counts; otherwise the failAt-th counted call fails (counting only calls of kind `only` when
// given) with FaultErrnoFor its kind, or with `error` when nonzero.
class IoFaultScope {
 public:
  explicit IoFaultScope(int failAt = 0, std::optional<FileOp> only = std::nullopt, int error = 0);
  ~IoFaultScope();
  IoFaultScope(const IoFaultScope&) = delete;
  IoFaultScope& operator=(const IoFaultScope&) = delete;

  int Calls() const { return m_calls; }  // counted calls so far
  bool Fired() const { return m_fired; }
  FileOp FiredOp() const { return m_firedOp; }
  const std::string& FiredPath() const { return m_firedPath; }
  std::string Describe() const;  // e.g. "call 3 (write of /tmp/…)"

 private:
  int OnCall(FileOp op, const std::string& path);
  int m_failAt;
  std::optional<FileOp> m_only;
  int m_error;
  int m_calls = 0;
  bool m_fired = false;
  FileOp m_firedOp = FileOp::Open;
  std::string m_firedPath;
};

// How many file descriptors this process holds open now, besides the holds on working files.
int OpenDescriptorCount();

}  // namespace kt_test
