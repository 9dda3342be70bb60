// Starting another program, and the desktop's program for a file's type.
#pragma once

#include <string>
#include <vector>

// Starts argv[0] (looked up on PATH when it has no '/') with the arguments, directly and never
// through a shell, detached: nobody waits for it and it leaves no zombie. Returns whether it
// started. While waiting is switched on (the driver), it waits for the program to end instead.
bool StartProcess(const std::vector<std::string>& argv);
void SetWaitForStartedProcesses(bool wait);

// The command line of the default application for the file's content type, from the desktop's
// association database, with its Exec field codes already handled: the path takes the place of
// the first file code (or is appended), the others are expanded or dropped. Split into
// arguments; empty when there is none.
std::vector<std::string> FindAssociatedCommand(const std::string& path);
