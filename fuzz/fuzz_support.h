// What the fuzz targets share: a private folder per fuzz process (its program directory and a
// folder for the inputs), cleaned after every input so the disk never fills, and a way to stop
// with a clear message when a property does not hold.
#pragma once

#include <string>

#include "support/test_files.h"

namespace kt_fuzz {

using kt_test::Bytes;

// The program directory (with its trailing '/') and the input folder of this process; made
// and pointed at on first use.
const std::string& ProgramFolder();
const std::string& InputFolder();

// Writes bytes as a file in the input folder and returns its path.
std::string WriteInput(const std::string& name, const Bytes& bytes);

// After every input: the exit sweep, which must leave the program directory holding only the
// run lock, and an empty input folder.
void CleanAfterInput();

// A property that does not hold: prints what and aborts, which the fuzzer reports as a finding.
[[noreturn]] void Finding(const std::string& what);
inline void Check(bool holds, const std::string& what) {
  if (!holds) Finding(what);
}

}  // namespace kt_fuzz
