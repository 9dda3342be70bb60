// Where a stream is cut into tracks at given times: at the start of the audio frame whose start
// is nearest each time, so that the tracks are whole frames and tile the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

class CFile;

struct TrackCuts {
  enum class Problem {
    None,
    NoAudio,   // no audio frame in the data
    AtStart,   // a time falls on the first audio frame: the track before it would be empty
    PastEnd,   // a time falls on or after the end of the audio
    SameFrame  // two times fall on one frame: the track between them would be empty
  };
  Problem problem = Problem::None;
  size_t problemTime = 0;  // the index of the time the problem is with

  uint32_t samplesPerFrame = 0;  // the first audio frame's
  uint32_t sampleRate = 0;
  // Audio frames in the whole data: counted for a walked stream, from the length for a constant
  // bit rate.
  uint64_t audioFrames = 0;
  // For each time, the data offset of its frame, and how many audio frames come before that one.
  std::vector<uint32_t> offsets;
  std::vector<uint64_t> framesBefore;

  // The index of a time past every stream's end: more frames than a uint64_t counts.
  static constexpr uint64_t kBeyondEveryEnd = std::numeric_limits<uint64_t>::max();

  // The audio frame whose start is nearest the time (seconds from the first audio frame's start).
  uint64_t NearestFrame(double seconds) const;
  // The time in seconds at which audio frame index starts.
  double SecondsAt(uint64_t index) const;
};

// Finds the cut for each time of seconds (ascending, from the start of the first audio frame) in
// the data (length bytes of data from its start). A variable bit rate (vbr) is walked frame by
// frame; a constant one is cut where its frame length puts each frame, moved onto the frame start
// there, and walked only when that finds frames elsewhere than the length says (a rate that
// varies after all). Read errors raise CFileException.
TrackCuts FindTrackCuts(CFile& data, uint32_t length, const std::vector<double>& seconds, bool vbr);
