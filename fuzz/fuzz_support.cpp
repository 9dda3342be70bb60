/*
 * Gives the process one temporary root holding a program folder and an input folder, both made by
 * the first call that asks for either. A fuzz target writes its input, works on it, then cleans
 * up. Whatever the sweep leaves in the program folder ends the process through Finding.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "editor/range_tags.h"
#include "engine/mpeg_work_file.h"
#include "framework/file.h"
#include "framework/program_dir.h"

namespace kt_fuzz {
namespace fs = std::filesystem;

namespace {

struct Folders {
  // Must stay the first member: program and input are initialised from it.
  kt_test::TempDir root;
  std::string program = root / "prog/";
  std::string input = root / "in/";
  Folders() {
    fs::create_directories(program);
    fs::create_directories(input);
    SetWorkingFolderForTesting(program);
    // A save waits for nothing: durability is no property a fuzz input could break.
    SetFlushesSkippedForTesting(true);
  }
};

Folders& TheFolders() {
  // Never destroyed before the fuzzer's last input; removed at normal exit.
  static Folders* folders = [] {
    auto* made = new Folders();
    std::atexit([] { delete &TheFolders(); });
    return made;
  }();
  return *folders;
}

}  // namespace

const std::string& ProgramFolder() { return TheFolders().program; }
const std::string& InputFolder() { return TheFolders().input; }

std::string WriteInput(const std::string& name, const Bytes& bytes) {
  // Plain concatenation is enough because the folder string ends in '/'.
  const std::string path = InputFolder() + name;
  kt_test::WriteFile(path, bytes);
  return path;
}

void CleanAfterInput() {
  CMpegWorkFile::SweepTempFiles(range_tag::kAll);
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(ProgramFolder())) {
    const std::string name = entry.path().filename().string();
    Finding("the exit sweep left " + name + " in the program directory");
  }
  for (const auto& entry : fs::directory_iterator(InputFolder())) fs::remove_all(entry.path(), ignored);
}

void Finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  // abort runs no atexit handlers, so the folders stay on disk after a finding.
  std::abort();
}

}  // namespace kt_fuzz
