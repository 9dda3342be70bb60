// Holds on the working files of this run. A run holds each working file it uses from its
// creation until it ends or removes the file, so that no other run takes, truncates or removes
// it: a shared flock on a descriptor of the file kept open for the hold (closed on exec, and by
// the system however the process ends). Other processes' exclusive opens (an exclusive flock)
// fail on a held file; this run's own opens of it are kept exclusive by its table of open files.
// Nothing here raises.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "framework/file_pieces.h"

// Whether path names a file this run holds.
bool IsHeldByThisRun(const std::string& path);
// Clears path of what a run no longer alive left there: a regular file nobody holds (checked
// after taking an exclusive lock on the very file the name still names), or anything else but a
// folder (a planted link goes, what it points to stays). true when the name is free now; false
// when a live run (this one included) holds the file or has it open, or it is a folder.
bool RemoveUnlessHeld(const std::string& path);
// Removes the file this run holds at path and ends its hold. A hold shared with a started
// program (ShareHold) ends here, and the file goes only when nobody holds it any more.
void RemoveHeldFile(const std::string& path);
// The descriptor of this run's hold on the file at path, for a program this run starts to
// inherit (StartProcess): the file then stays held while that program runs, also after this run
// has ended, and a later run sweeps it once the program has ended. -1 when it holds none.
int ShareHold(const std::string& path);
// The same for name in the folder open on folder; only what owner owns goes (any owner: -1).
bool RemoveUnlessHeldIn(int folder, const std::string& name, uid_t owner);
// Ends every hold of this run; the files stay.
void ReleaseAllHolds();
// How many files this run holds (each hold keeps one descriptor open).
size_t HeldFileCount();

// For the file layer: the hold's descriptor on the file id, -1 when this run holds none.
int HoldDescriptorOf(const CFileIdentity& id);
// Keeps fd, a new descriptor with a shared flock on the file id, as this run's hold on it.
void AddHold(int fd, const CFileIdentity& id);
// Holds on files that no longer have a name (removed, or replaced by a rename) end, so the
// descriptors kept do not grow with the edits of a long session.
void EndHoldsOfRemovedFiles();
// Whether name in the folder open on folder (AT_FDCWD: a path) names the file id itself.
bool NamesFileIn(int folder, const std::string& name, const CFileIdentity& id);
// Ends the hold on the file id; the file stays.
void EndHoldOf(const CFileIdentity& id);
// Removes name from the folder open on folder when it still names the held file id, then ends
// that hold: removed while still held, so no other run can take the name in between. A name
// something else took meanwhile stays as it is.
void RemoveHeldNameIn(int folder, const std::string& name, const CFileIdentity& id);
