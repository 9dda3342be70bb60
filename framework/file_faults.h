// The file layer's failures as the system would give them: the test seam that injects them, and
// the stop a termination signal makes of every call. Nothing here raises: a fault is handed back
// (an errno, or the error for the caller to raise).
#pragma once

#include <functional>
#include <string>

#include "framework/file_exception.h"

// Test seam for I/O fault injection: when set, asked before every open, read, write, seek,
// rename, flush and change of mode or owner; a nonzero errno makes that call fail as the
// system would.
enum class FileOp { Open, Read, Write, Seek, Rename, Flush, SetAttributes };
using FileFaultHook = std::function<int(FileOp op, const std::string& path)>;
void SetFileFaultHook(FileFaultHook hook);
// Fuzz-build seam: while set, flushes (of files and folders) return at once after the fault hook
// was asked: a fuzz run writes thousands of saves a second and needs none of them durable.
void SetFlushesSkippedForTesting(bool skipped);
// Whether flushes are skipped (see above).
bool FlushesSkipped();

// The errno the call op on path fails with before it starts: EINTR once a termination signal
// came, else the seam's answer; 0 when it may run.
int InjectedFault(FileOp op, const std::string& path);
// The error for path and errno error; after a termination signal an EINTR says so.
CFileException FileError(const std::string& path, int error);
