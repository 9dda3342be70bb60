// Where the program is, and the folder where each run keeps its working files.
#pragma once

#include <string>

// The running executable's folder with a trailing '/' (from /proc/self/exe). false, with the
// reason, when the system cannot tell the path or it is too long to read whole.
bool FindProgramDirectory(std::string& folder, std::string& reason);

// The file beside the program that marks a build tree; the install never copies it.
extern const char kBuildTreeMarker[];

// The working folder, with a trailing '/': the program's folder when the program runs from its
// build tree (the marker is there) and the user owns and may write that folder; otherwise the
// user's own $XDG_STATE_HOME/ostrel/kelvane/tezu/sdi/ (~/.local/state/… when XDG_STATE_HOME is
// unset or not absolute), made with mode 0700, which must belong to the user and be writable
// by nobody else. Chosen at the first call; empty, with the reason naming the folder in reason
// (when given), when no folder can be used.
std::string GetWorkingFolder(std::string* reason = nullptr);

// Test seam: makes GetWorkingFolder return folder (a trailing '/' is added when missing). An
// empty folder makes the next call choose again.
void SetWorkingFolderForTesting(const std::string& folder);
