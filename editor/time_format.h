// Durations as the timeline, the hint text and the status bar show them.
// Nothing here raises.
#pragma once

#include <string>

// Whole seconds as "[D ][HH:]MM:SS" in one shared buffer that every call overwrites.
const std::string& FormatTime(int seconds);
