// Paths as the user gave them, made absolute.
// Nothing here raises.
#pragma once

#include <string>

#include "framework/failure.h"

// path made absolute against the current folder. "." segments and doubled slashes go; ".." stays,
// since folding it by text would name another file where a folder is a symbolic link. When the
// current folder cannot be found, a relative path is returned as it is.
std::string AbsolutePath(const std::string& path);
// path with the current folder before it when it is relative, as it is otherwise; nothing else
// changes. Fails when the current folder cannot be found.
Result<std::string> JoinWithCurrentFolder(const std::string& path);

// The part after the last '/', or the whole path when it has none.
std::string FileNameOf(const std::string& path);
// The part up to and including the last '/', or empty when it has none.
std::string FolderOf(const std::string& path);

// name when it has at most room bytes; else as much of its start as fits beside "~" and a
// digest of the whole name (16 hex digits), room bytes in all, so that it still stands for that
// one name.
std::string NameWithin(const std::string& name, size_t room);
