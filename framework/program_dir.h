// The folder of the running executable, where every working file lives.
#pragma once

#include <string>

// The running executable's folder with a trailing '/' (from /proc/self/exe).
std::string GetProgramDirectory();

// Test seam: makes GetProgramDirectory return folder (a trailing '/' is added when missing).
// An empty folder restores the executable's.
void SetProgramDirectoryForTesting(const std::string& folder);
