/*
 * Searches a file for a frame start near an offset and decodes headers. FindFrameStartInWindow
 * does the one seek and read; FindSync calls it with the file's length as the end. The snapping
 * functions build on FindSync and differ only in what a miss does to the position.
 */
#include "engine/frame_sync.h"

#include <algorithm>

#include "framework/file.h"

uint64_t FindFrameStartInWindow(CFile& file, uint64_t from, uint64_t end) {
  // The window, and behind it what the check of its last candidates reads.
  uint8_t bytes[kSyncWindowBytes + kFrameStartProbeBytes];
  file.Seek(static_cast<int64_t>(from), CFile::begin);
  if (from >= end) return kNoPosition;
  const size_t n = file.Read(bytes, static_cast<size_t>(std::min<uint64_t>(sizeof bytes, end - from)));
  const size_t window = std::min<size_t>(n, kSyncWindowBytes);
  // Written as i + 1 < window because window is unsigned: after an empty read, window - 1 would
  // wrap.
  for (size_t i = 0; i + 1 < window; ++i) {
    if (bytes[i] == kSyncByte && IsFrameStart(bytes + i, n - i)) return from + i;
  }
  return kNoPosition;
}

int FindSync(CFile& file, uint32_t& position) {
  // The end of the data searched is the end of the file.
  const uint64_t found = FindFrameStartInWindow(file, position, file.GetLength());
  if (found == kNoPosition) return 0;
  position = static_cast<uint32_t>(found);
  return 1;
}

void SnapToSync(CFile& file, uint32_t& position) {
  if (position == kNoPosition) return;
  uint32_t found = position;
  if (FindSync(file, found)) position = found;
}

void SnapToCutPoint(CFile& file, uint32_t& position) {
  if (position == kNoPosition || FindSync(file, position)) return;
  const uint64_t length = file.GetLength();
  // The first test keeps the unsigned subtraction from wrapping; a position already past the end
  // stays as it is.
  if (position < length && length - position <= kSyncWindowBytes) position = static_cast<uint32_t>(length);
}

int ParseHeader(CFile& file, uint32_t offset, MpegFrameHeader& header) {
  uint8_t bytes[4];
  file.Seek(offset, CFile::begin);
  if (file.Read(bytes, sizeof bytes) < sizeof bytes) return 0;
  header = DecodeHeaderBytes(bytes);
  return header.layer == 0 ? 0 : 1;
}
