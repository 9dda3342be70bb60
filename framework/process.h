// Starting another program.
#pragma once

#include <string>
#include <vector>

// Starts argv[0] (looked up on PATH when it has no '/') with the arguments, directly and never
// through a shell, detached: nobody waits for it and it leaves no zombie. Returns whether it
// started; error, when given, receives the errno of a start that failed. While waiting is
// switched on (the driver), it waits for the program to end instead.
bool StartProcess(const std::vector<std::string>& argv, int* error = nullptr);
void SetWaitForStartedProcesses(bool wait);

// Whether name is a program StartProcess could start: an executable regular file, looked up on
// PATH when it has no '/'.
bool IsStartableProgram(const std::string& name);
