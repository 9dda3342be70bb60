// Where the audio data lies in a source file: behind an ID3v2 tag, in a RIFF "data" chunk,
// before an ID3v1 tag, or the whole file.
#pragma once

#include <cstdint>
#include <string>

class CFile;

struct StreamLayout {
  uint32_t dataOffset = 0;
  uint32_t dataLength = 0;
  std::string title, artist, album, year, comment;  // ID3v1 texts, bytes as stored
  uint8_t genre = 0;
};

// Examines the wrapping of an open source (positions and reads it). Never fails; read and
// positioning errors propagate as CFileException.
StreamLayout DetectLayout(CFile& source);
