#include "framework/process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "framework/file.h"
#include "framework/signal_route.h"

extern char** environ;

namespace {

bool g_waitForStartedProcesses = false;

// While it waits, the routed signals are served: what they ask for need not wait for the child.
pid_t WaitForChild(pid_t pid, int* status) {
  if (SignalPipeDescriptor() < 0) {
    pid_t result;
    do {
      result = ::waitpid(pid, status, 0);
    } while (result < 0 && errno == EINTR && TerminationSignal() == 0);  // a run told to stop waits no more
    return result;
  }
  constexpr int kSignalCheckMs = 20;
  for (;;) {
    const pid_t result = ::waitpid(pid, status, WNOHANG);
    if (result != 0 && !(result < 0 && errno == EINTR)) return result;
    if (TerminationSignal() != 0) return -1;  // a run told to stop waits no more
    WaitForRoutedSignals(kSignalCheckMs);
  }
}

// Everything posix_spawn needs, prepared before any fork so the forked child only spawns.
class SpawnRequest {
 public:
  SpawnRequest(const std::vector<std::string>& argv, bool newSession, int handedOn) {
    for (const std::string& arg : argv) m_args.push_back(const_cast<char*>(arg.c_str()));
    m_args.push_back(nullptr);
    posix_spawnattr_init(&m_attr);
    // The editor's blocked signals and handlers are its own business, not the player's.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&m_attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&m_attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A session of its own: closing the editor's terminal or pressing Ctrl+C there leaves the
    // player alone.
    if (newSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&m_attr, flags);
    posix_spawn_file_actions_init(&m_actions);
    posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&m_actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&m_actions, STDOUT_FILENO, STDERR_FILENO);
    // The descriptor handed on becomes 3 through a copy above 3, so that the dup2 always makes a
    // new descriptor (one without close-on-exec) and the standard streams never replace it.
    if (handedOn >= 0) {
      m_handedOnCopy = ::fcntl(handedOn, F_DUPFD_CLOEXEC, 4);
      if (m_handedOnCopy >= 0) posix_spawn_file_actions_adddup2(&m_actions, m_handedOnCopy, 3);
    }
    // Nothing else is handed on; the editor's files stay its own.
    posix_spawn_file_actions_addclosefrom_np(&m_actions, m_handedOnCopy >= 0 ? 4 : 3);
  }
  ~SpawnRequest() {
    if (m_handedOnCopy >= 0) ::close(m_handedOnCopy);
    posix_spawn_file_actions_destroy(&m_actions);
    posix_spawnattr_destroy(&m_attr);
  }
  SpawnRequest(const SpawnRequest&) = delete;
  SpawnRequest& operator=(const SpawnRequest&) = delete;

  int Spawn(pid_t* pid) { return ::posix_spawnp(pid, m_args[0], &m_actions, &m_attr, m_args.data(), environ); }

 private:
  std::vector<char*> m_args;
  posix_spawnattr_t m_attr;
  posix_spawn_file_actions_t m_actions;
  int m_handedOnCopy = -1;
};

}  // namespace

void SetWaitForStartedProcesses(bool wait) { g_waitForStartedProcesses = wait; }

Outcome StartProcess(const std::vector<std::string>& argv, int handedOn) {
  auto fail = [&argv](int err) { return Failure(std::strerror(err), argv.empty() ? std::string() : argv[0]); };
  if (argv.empty() || argv[0].empty()) return fail(ENOENT);

  if (g_waitForStartedProcesses) {
    SpawnRequest request(argv, false, handedOn);
    pid_t pid;
    if (int err = request.Spawn(&pid)) return fail(err);
    int status = 0;
    WaitForChild(pid, &status);
    return Outcome();
  }

  // Detached: an intermediate child spawns the program and exits at once, so the program is
  // adopted by init (or the session's subreaper), which reaps it. The intermediate child's exit
  // status is the spawn's error number (0: started); waiting for it takes no longer than the spawn.
  SpawnRequest request(argv, true, handedOn);
  pid_t intermediate = ::fork();
  if (intermediate < 0) return fail(errno);
  if (intermediate == 0) {
    pid_t program;
    const int err = request.Spawn(&program);
    _exit(err > 0 && err < 256 ? err : err == 0 ? 0 : EIO);
  }
  int status = 0;
  if (WaitForChild(intermediate, &status) < 0) return fail(errno);
  if (!WIFEXITED(status)) return fail(ECHILD);
  if (const int err = WEXITSTATUS(status)) return fail(err);
  return Outcome();
}

bool IsStartableProgram(const std::string& name) {
  if (name.empty()) return false;
  auto executableFile = [](const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return executableFile(name);
  // The same search posix_spawnp does: PATH, or its default when unset.
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/bin:/usr/bin";
  size_t start = 0;
  while (true) {
    size_t colon = dirs.find(':', start);
    std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty PATH entry means the current folder.
    if (executableFile((dir.empty() ? std::string(".") : dir) + "/" + name)) return true;
    if (colon == std::string::npos) return false;
    start = colon + 1;
  }
}
