// Runs the command-line driver as a whole process, from a private copy of the binary, so that
// the run's working folder (its program directory, marked as a build tree) is the test's own.
#pragma once

#include <string>
#include <vector>

#include "support/test_files.h"

namespace kt_test {

struct CommandOutput {
  int status = -1;  // exit status, or -1 when it could not run or was killed
  std::string out;
  std::string err;
};

// Runs argv (no shell) with stdin from /dev/null and captures stdout and stderr.
CommandOutput RunCaptured(const std::vector<std::string>& argv);

// Copies the driver binary into folder, marked as a build tree so that the copy keeps its
// working files beside it; returns the copy's path.
std::string CopyCliInto(const std::string& folder);
// Puts the build tree's marker into folder: programs there use it as their working folder.
void MarkAsBuildTree(const std::string& folder);

// Names in folder other than the build tree's marker, sorted.
std::vector<std::string> EntriesBesideProgram(const std::string& folder);

}  // namespace kt_test
