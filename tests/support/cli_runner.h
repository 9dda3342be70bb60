// Runs the command-line driver as a whole process, from a private copy of the binary, so that
// the run's program directory (where its working files live) is the test's own folder.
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

// Copies the driver binary into folder; returns the copy's path.
std::string CopyCliInto(const std::string& folder);

// Names in folder other than the run lock file, sorted.
std::vector<std::string> EntriesWithoutRunLock(const std::string& folder);

}  // namespace kt_test
