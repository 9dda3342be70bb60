// The tags each track of a split carries: the source's ID3v2, APEv2 and ID3v1 tags, read afresh
// for every track (so that no track takes another's names) and rendered in memory with its own
// number, length and names. Nothing here opens a file: the bytes go to the save, which writes
// them around the track's audio.
// Nothing here raises.
#pragma once

#include <cstdint>
#include <string>

#include "engine/mpeg_work_file.h"

// Texts a track's tags get where they are not empty (UTF-8); the others keep the source's.
struct TrackNames {
  std::string title;
  std::string performer;
  std::string album;
  std::string albumPerformer;
};

class TrackTags {
 public:
  // head: the source's bytes before its audio (an ID3v2 tag, or a RIFF file's own header, which
  // holds none); tail: those after it (an APEv2 tag, an ID3v1 tag, a RIFF file's other chunks).
  TrackTags(const std::string& head, const std::string& tail);
  TrackTags(const TrackTags&) = delete;
  TrackTags& operator=(const TrackTags&) = delete;

  // The tags of track number of total, lengthMs long. A source without an ID3v2 tag gives its
  // tracks an ID3v2.3 tag made from its other tags, so that each tells its number in full.
  CMpegWorkFile::Tags ForTrack(unsigned number, unsigned total, uint64_t lengthMs, const TrackNames& names);

 private:
  struct Parsed;
  std::string m_bytes;  // the source's tags: the head's ID3v2 tag and the tail
};
