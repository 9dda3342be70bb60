// A cue sheet read with libcue: where each track starts (its INDEX 01) and the names it gives the
// album and the tracks.
#pragma once

#include <string>
#include <vector>

#include "framework/failure.h"

struct CueTrack {
  long start = 0;  // INDEX 01, in 1/75 s from the file's start
  std::string title;
  std::string performer;
};

struct CueSheet {
  std::string title;      // the album's
  std::string performer;  // the album's
  std::vector<CueTrack> tracks;
};

// Reads the sheet in text (UTF-8, a byte order mark allowed). Fails when it is no sheet libcue
// reads whole (what libcue said of it is shown on standard error), is not UTF-8, has no track,
// names more than one file, or has a track without INDEX 01. Does not raise.
Outcome ParseCueSheet(const std::string& text, CueSheet& sheet);

// mm:ss:ff of a time in 1/75 s, as a sheet writes it.
std::string CueTimeText(long frames);
