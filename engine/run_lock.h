// Runs that share a program directory: every run holds a shared lock on one lock file there,
// so that an exiting run can tell whether another run still works on files in that folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The lock file of the current program directory (its name does not start with "~", so no
// sweep ever takes it for a working file).
std::string RunLockPath();
// Takes this run's shared lock in the current program directory; does nothing when it is held.
// Without a lock (a folder that cannot hold the file) the run counts as sharing the folder.
void HoldRunLock();
// Ends this run's hold on the current program directory and runs sweep(alone): alone is true
// when no other run holds the lock, and then the lock is held exclusively while sweep runs, so
// no run starts in the folder meanwhile. A later HoldRunLock takes the lock again.
void EndRun(const std::function<void(bool alone)>& sweep);

// The working files this process created, so a run that is not alone deletes only its own.
void NoteCreatedFile(const std::string& path);
// The noted files inside folder (with its trailing '/'); they are forgotten.
std::vector<std::string> TakeCreatedFilesIn(const std::string& folder);
