// kelvane_tezusdi-cli: the editor without a window, for scripting and for tests.
#include <cstdio>
#include <cstring>

int RunInfo(int argc, char** argv);  // info.cpp
int RunEdit(int argc, char** argv);  // edit.cpp

namespace {
int Usage() {
  std::fputs(
      "usage: kelvane_tezusdi-cli info FILE\n"
      "       kelvane_tezusdi-cli edit FILE STEP...\n",
      stderr);
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  if (std::strcmp(argv[1], "info") == 0) return RunInfo(argc - 2, argv + 2);
  if (std::strcmp(argv[1], "edit") == 0) return RunEdit(argc - 2, argv + 2);
  return Usage();
}
