/*
 * Runs programs as child processes and hands back their exit status and printed text. RunCaptured
 * sends the child's output to two files in a temporary folder and reads them only after the child
 * has ended, so no amount of output can fill a pipe and stall it. The folder helpers share one
 * marker name: MarkAsBuildTree writes it and EntriesBesideProgram leaves it out of its list.
 */
#include "support/cli_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "framework/program_dir.h"

extern char** environ;

namespace kt_test {
namespace fs = std::filesystem;

namespace {
std::string ReadAll(int fd) {
  // A read error ends the loop just as end of file does, so the text is whatever arrived before
  // it.
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}
}  // namespace

CommandOutput RunCaptured(const std::vector<std::string>& argv) {
  CommandOutput result;
  TempDir capture;
  const std::string outPath = capture / "out", errPath = capture / "err";
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  // The pointers lead into argv's own strings, which outlive the spawn call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  // argv must hold at least the program name, since args[0] is used for the PATH search.
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return result;
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) return result;
  // A child that calls exit(3) gives 3, while one ended by a signal has no exit code and gives -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  for (auto [path, text] : {std::pair{&outPath, &result.out}, {&errPath, &result.err}}) {
    int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      *text = ReadAll(fd);
      ::close(fd);
    }
  }
  return result;
}

std::string CopyCliInto(const std::string& folder) {
  const std::string copy = folder + "/kelvane_tezusdi-cli";
  fs::copy_file(std::string(KT_BIN_DIR) + "/kelvane_tezusdi-cli", copy, fs::copy_options::overwrite_existing);
  MarkAsBuildTree(folder);
  return copy;
}

void MarkAsBuildTree(const std::string& folder) { WriteFile(folder + "/" + kBuildTreeMarker, {}); }

std::vector<std::string> EntriesBesideProgram(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name != kBuildTreeMarker) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kt_test
