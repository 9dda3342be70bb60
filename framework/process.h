// Starting another program.
#pragma once

#include <string>
#include <vector>

#include "framework/failure.h"

// Starts argv[0] (looked up on PATH when it has no '/') with the arguments, directly and never
// through a shell, detached: nobody waits for it and it leaves no zombie. Its standard input,
// output and error are /dev/null: what it writes is its own business, not the editor's output.
// Whether it started: the failure gives the system's reason (its path: the program). While
// waiting is switched on (the driver), it waits for the program to end instead. handedOn, when
// not -1, is a descriptor the program inherits (as its descriptor 3), so that what it holds (a
// hold on a file, see ShareHold) lasts as long as the program runs. Does not raise.
Outcome StartProcess(const std::vector<std::string>& argv, int handedOn = -1);
void SetWaitForStartedProcesses(bool wait);

// Whether name is a program StartProcess could start: an executable regular file, looked up on
// PATH when it has no '/'.
bool IsStartableProgram(const std::string& name);
