// Where the program is, and the folder where each run keeps its working files.
#pragma once

#include <string>

#include "framework/failure.h"

// The running executable's folder with a trailing '/' (from /proc/self/exe), or why the system
// cannot tell the path (or it is too long to read whole). Does not raise.
Result<std::string> FindProgramDirectory();

// The file beside the program that marks a build tree; the install never copies it.
extern const char kBuildTreeMarker[];

// The working folder, with a trailing '/': the program's folder when the program runs from its
// build tree (the marker is there) and the user owns and may write that folder; otherwise the
// user's own $XDG_STATE_HOME/ostrel/kelvane/tezu/sdi/ (~/.local/state/… when XDG_STATE_HOME is
// unset or not absolute), made with mode 0700, which must belong to the user and be writable
// by nobody else. Chosen at the first call; the failure names the folder when no folder can be
// used. Does not raise.
Result<std::string> GetWorkingFolder();

// Test seam: makes GetWorkingFolder return folder (a trailing '/' is added when missing). An
// empty folder makes the next call choose again.
void SetWorkingFolderForTesting(const std::string& folder);
