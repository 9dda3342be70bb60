// The working data as every reader of it sees it (the data file, or the source's range), the
// lease seam, and another process run while lease breaks are served.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>  // environ

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/mpeg_work_file.h"
#include "framework/file.h"
#include "framework/signal_route.h"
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
// The range file's path, or "" when the data cannot be opened or the range file made.
inline std::string AdoptDataFrom(CMpegWorkFile& work, uint32_t start) {
  std::string rangePath;
  {
    CFile data;
    if (!work.OpenDataFile(data)) return {};
    if (!work.WriteRangeToTemp(data, '1', rangePath, start, LengthOf(data))) return {};
  }
  CFile adopted;
  if (!work.OpenForRead(adopted, rangePath)) return {};
  work.Reload(adopted);
  return rangePath;
}

// Readies the file at path as Import does and puts its frames before data byte at; fails with
// why not.
inline Outcome ImportFramesAt(CMpegWorkFile& work, const std::string& path, uint64_t at) {
  CFile file;
  CFileException error;
  if (!file.Open(path, CFile::modeRead, &error)) return Failure(error);
  CFilePieces pieces;
  if (Outcome readied = work.ReadyImportedFrames(file, 'i', pieces); !readied) return readied;
  file.Close();
  work.InsertData(at, PieceList(pieces));
  return Outcome();
}

}  // namespace kt_test

namespace kt_test {

// Opens within the scope copy the data as where no lease can be taken.
struct NoLeaseScope {
  NoLeaseScope() { SourceLease::SetLeasesEnabledForTesting(false); }
  ~NoLeaseScope() { SourceLease::SetLeasesEnabledForTesting(true); }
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

namespace kt_test {

// A shell command run in another process while this one goes on (a writer of the source, say).
class BackgroundCommand {
 public:
  explicit BackgroundCommand(const std::string& command) {
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    if (posix_spawn(&m_pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) m_pid = 0;
  }
  ~BackgroundCommand() {
    if (m_pid <= 0 || m_exited) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  BackgroundCommand(const BackgroundCommand&) = delete;
  BackgroundCommand& operator=(const BackgroundCommand&) = delete;
  bool Started() const { return m_pid > 0; }
  // Whether it ended within limit (without serving anything meanwhile).
  bool Exits(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!m_exited && m_pid > 0) {
      if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
        m_exited = true;
      } else if (std::chrono::steady_clock::now() > deadline) {
        break;
      } else {
        ::usleep(1000);
      }
    }
    return m_exited;
  }

 private:
  pid_t m_pid = 0;
  bool m_exited = false;
};

// Whether a routed signal (a lease break) waits in the pipe within limitMs; nothing is run.
inline bool RoutedSignalArrives(int limitMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  pollfd watched{SignalPipeDescriptor(), POLLIN, 0};
  while (watched.fd >= 0 && std::chrono::steady_clock::now() < deadline) {
    // The signal's own handler interrupts the wait: look again.
    if (::poll(&watched, 1, 10) == 1) return true;
  }
  return false;
}

// A break from another process in the middle of a command: at the atRead-th read of the data, a
// process starts that truncates it (the kernel tells this run first and holds the writer until
// the lease goes). Once the break has been served, it waits for that writer to end: released()
// says whether it ended while the command still ran.
class WriterAtRead {
 public:
  WriterAtRead(CMpegWorkFile& work, std::string source, int atRead)
      : m_work(work), m_source(std::move(source)), m_atRead(atRead) {
    SetFileFaultHook([this](FileOp op, const std::string& path) {
      if (op == FileOp::Read && path == m_work.m_dataPath) OnRead();

      return 0;
    });
  }
  ~WriterAtRead() { SetFileFaultHook(nullptr); }
  WriterAtRead(const WriterAtRead&) = delete;
  WriterAtRead& operator=(const WriterAtRead&) = delete;
  bool started() const { return m_writer != nullptr; }
  bool released() const { return m_released; }

 private:
  void OnRead() {
    if (++m_reads == m_atRead) {
      m_writer = std::make_unique<BackgroundCommand>("exec 3>'" + m_source + "'");
      // The kernel's signal comes before this read goes on: the next poll point serves it.
      m_signalled = RoutedSignalArrives(5000);

    } else if (m_writer && m_signalled && !m_released && !m_work.IsDataSourceRange()) {
      m_released = m_writer->Exits(std::chrono::seconds(10));

    }
  }
  CMpegWorkFile& m_work;
  std::string m_source;
  int m_atRead;
  int m_reads = 0;
  std::unique_ptr<BackgroundCommand> m_writer;
  bool m_signalled = false;
  bool m_released = false;
};

}  // namespace kt_test
