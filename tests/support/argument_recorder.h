// A stand-in for an external program: a shell script that writes the arguments it was started
// with, one per line, to a record file.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kt_test {

// Writes the script to scriptPath. The record is written beside itself and renamed into place,
// so once it exists it is whole. extraLines run first (e.g. to record more than the arguments).
inline void WriteArgumentRecorder(const std::string& scriptPath, const std::string& recordPath,
                                  const std::string& extraLines = "") {
  std::ofstream script(scriptPath, std::ios::binary | std::ios::trunc);
  script << "#!/bin/sh\n"
         << extraLines << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << recordPath << ".part'\n"
         << "mv '" << recordPath << ".part' '" << recordPath << "'\n";
  script.close();
  ::chmod(scriptPath.c_str(), 0755);
}

// The recorded arguments, or nothing when the program has not written its record.
inline std::optional<std::vector<std::string>> ReadRecordedArguments(const std::string& recordPath) {
  std::ifstream in(recordPath, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> args;
  std::string line;
  while (std::getline(in, line)) args.push_back(line);
  return args;
}

}  // namespace kt_test
