// The save by replacement: a file replaced whole by a new one, never left half written.
#pragma once

#include <functional>
#include <string>

#include "framework/failure.h"

class CFile;

// Writes the whole new content into newFile: a new, empty file open for reading and writing at
// its first byte, which the writer leaves open. Its outcome says why it could not; raises
// CFileException on read and write errors midway.
using ContentWriter = std::function<Outcome(CFile& newFile)>;

// Replaces the file at target with what write puts into a new file, so that the target holds
// its whole old content or its whole new content, whenever the process ends. The target's folder
// is opened once and used only through its descriptor from then on. The new file is made in it
// under a name of this run (never through a link nor over another file; what runs no longer alive
// left under such names, and that belongs to the user, goes first), written whole through the
// descriptor it was created with, flushed, given the target's mode and, where the process may,
// its owner and group, checked to be still the file its name names, and renamed over the target;
// then the folder is flushed. A symbolic link the user or root owns is followed to the file it
// names. Refused with the reason: a target that is not a regular file, one the user may not
// write (or nobody may: read-only), one another run is saving, a relative path without a current
// folder, a folder where no new file can be made. With mayReplace false an existing target is
// refused too ("File exists"), and the new file never goes over one that came meanwhile.
// Does not raise: the writer's failures and the file layer's errors come back in the outcome.
Outcome ReplaceFile(const std::string& target, const ContentWriter& write, bool mayReplace = true);
// Why the existing file name, of status st, in the folder open on descriptor folder (or
// AT_FDCWD) may not be written: nobody may write it (which the superuser would otherwise
// ignore), or the system's reason. Empty when it may. Does not raise.
std::string WriteRefusalOf(int folder, const std::string& name, const struct stat& st);
