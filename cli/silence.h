// Where a stream falls silent, found by decoding it with libmpg123: the one place this program
// decodes audio, and nothing decoded is ever written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/failure.h"

class CFile;

struct SilenceSearch {
  double minSeconds = 1.0;     // the shortest silence that counts
  double thresholdDb = -48.0;  // a 10 ms block is silent when its peak is below this, in dBFS
  bool progress = false;       // tell how far the search is on standard error
};

// The middle of every silence of the data (length bytes of data from its start), in seconds of
// decoded audio from its start, in order. A silence touching the start or the end of the audio
// makes none. Fails when the data cannot be decoded. Raises CFileException on read errors.
Outcome FindSilences(CFile& data, uint64_t length, const SilenceSearch& search, std::vector<double>& middles);
