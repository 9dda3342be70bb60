// The working data as every reader of it sees it (the data file, or the source's range), the
// lease seam, and another process run while lease breaks are served.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>  // environ

#include <chrono>
#include <functional>
#include <string>

#include "engine/mpeg_work_file.h"
#include "framework/file.h"
#include "support/test_files.h"

namespace kt_test {

inline Bytes DataBytesOf(CMpegWorkFile& work) {
  CFile data;
  if (!work.OpenDataFile(data)) return {};
  Bytes bytes(static_cast<size_t>(data.GetLength()));
  bytes.resize(data.Read(bytes.data(), bytes.size()));
  return bytes;
}

// Writes the data from start to its end to a range file and makes that the data, as an edit does.
// The range file's path, or "" when the data cannot be opened.
inline std::string AdoptDataFrom(CMpegWorkFile& work, uint32_t start) {
  std::string rangePath;
  {
    CFile data;
    if (!work.OpenDataFile(data)) return {};
    work.WriteRangeToTemp(data, '1', rangePath, start, LengthOf(data));
  }
  CFile adopted;
  if (!work.OpenForRead(adopted, rangePath)) return {};
  work.Reload(adopted);
  return rangePath;
}

}  // namespace kt_test

namespace kt_test {

// Opens within the scope copy the data as where no lease can be taken.
struct NoLeaseScope {
  NoLeaseScope() { CDataSource::SetLeasesEnabledForTesting(false); }
  ~NoLeaseScope() { CDataSource::SetLeasesEnabledForTesting(true); }
  NoLeaseScope(const NoLeaseScope&) = delete;
  NoLeaseScope& operator=(const NoLeaseScope&) = delete;
};

}  // namespace kt_test

namespace kt_test {

// Runs a shell command in another process and calls serve until it ends (as the window's or the
// driver's loop serves lease breaks meanwhile). Its exit status, or -1 (not run, killed, 30 s).
inline int RunOtherProcessServing(const std::string& command, const std::function<void()>& serve) {
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    serve();
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kt_test
