// Where the audio data lies in a source file: behind an ID3v2 tag, in a RIFF "data" chunk,
// before APEv2, Lyrics3 and ID3v1 tags, or the whole file.
#pragma once

#include <cstdint>
#include <string>

class CFile;

struct StreamLayout {
  uint32_t dataOffset = 0;
  uint32_t dataLength = 0;
  std::string title, artist, album, year, comment;  // ID3v1 texts, bytes as stored
  uint8_t genre = 0;
  // The data is a RIFF "data" chunk's payload: its size field lies in the 4 bytes before it.
  bool riffData = false;
  // A RIFF WAVE whose format is neither MPEG audio nor MP3 (PCM, say): its data is no MPEG audio.
  bool otherRiffFormat = false;
  // Where a "fact" chunk before the data holds its sample count; 0 when there is none.
  uint32_t factSamplesAt = 0;
};

// An ID3v2 tag's header: "ID3", version, revision, flags, the size of what follows in 4 bytes of
// 7 bits each (most significant first).
inline constexpr uint32_t kId3v2HeaderBytes = 10;
// The size an ID3v2 header gives (the tag's bytes after its header), top bits of the size bytes
// ignored.
inline uint32_t Id3v2TagSize(const uint8_t header[kId3v2HeaderBytes]) {
  return uint32_t{header[6] & 0x7Fu} << 21 | uint32_t{header[7] & 0x7Fu} << 14 | uint32_t{header[8] & 0x7Fu} << 7 |
         uint32_t{header[9] & 0x7Fu};
}

// Positions and lengths are 32-bit: a count of 4 GiB or more reads as the largest.
inline uint32_t ClampTo32Bits(uint64_t count) {
  return count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(count);
}
// An open file's length as this program's 32-bit count.
uint32_t LengthOf(const CFile& file);

// Where the layout's data lies in a source of sourceLength bytes, start … end − 1. A declared size
// past the source (a streamed RIFF's 0xFFFFFFFF) ends the data at the source's end.
void DataRangeOf(const StreamLayout& layout, uint32_t sourceLength, uint32_t& start, uint32_t& end);
// Where the layout's data ends in a source of sourceLength bytes (see DataRangeOf).
uint32_t DeclaredDataEnd(const StreamLayout& layout, uint32_t sourceLength);

// Examines the wrapping of an open source (positions and reads it). Never fails; read and
// positioning errors propagate as CFileException.
StreamLayout DetectLayout(CFile& source);
