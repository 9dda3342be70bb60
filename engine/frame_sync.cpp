#include "engine/frame_sync.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/stream_layout.h"
#include "framework/file.h"

namespace {

constexpr uint32_t kId3v2FooterBytes = 10;
constexpr uint8_t kId3v2FooterFlag = 0x10;
// Beyond the window a frame start needs this many frames of its kind after it.
constexpr int kFramesThatMustFollow = 3;
// ID3v2 tags one after another at the data's start that the search passes.
constexpr int kMostTagsPassed = 8;

// The bytes an ID3v2 tag at bytes takes (header, body, footer), or 0 when none starts there.
uint64_t Id3v2TagBytes(const uint8_t* bytes, size_t count) {
  if (count < kId3v2HeaderBytes || std::memcmp(bytes, "ID3", 3) != 0) return 0;
  for (size_t i = 6; i < kId3v2HeaderBytes; ++i) {
    if (bytes[i] & 0x80) return 0;  // not a sync-safe size: no tag
  }
  return uint64_t{kId3v2HeaderBytes} + Id3v2TagSize(bytes) + ((bytes[5] & kId3v2FooterFlag) ? kId3v2FooterBytes : 0);
}

// Whether a frame starts at bytes[at] and kFramesThatMustFollow frames of its kind follow it;
// count: the bytes readable from bytes[0], reaching the data's end when atEnd.
bool FollowedByFrames(const uint8_t* bytes, size_t count, bool atEnd, size_t at) {
  if (count - at < 4) return false;  // no whole header
  const StreamKind kind = StreamKindOf(bytes + at);
  for (int frame = 0; frame <= kFramesThatMustFollow; ++frame) {
    if (at >= count) return false;
    const size_t readable = count - at;
    // Short of the probe's bytes only at the data's end: elsewhere the buffer holds them.
    if (!atEnd && readable < kFrameStartProbeBytes) return false;
    const uint32_t length = FrameStartLength(bytes + at, readable, kind);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace

uint64_t FindFrameStartInWindow(CFile& file, uint64_t from, uint64_t end, const StreamKind& kind) {
  // The window, and behind it what the check of its last candidates reads.
  uint8_t bytes[kSyncWindowBytes + kFrameStartProbeBytes];
  file.Seek(static_cast<int64_t>(from), CFile::begin);
  if (from >= end) return kNoPosition;
  const size_t n = file.Read(bytes, static_cast<size_t>(std::min<uint64_t>(sizeof bytes, end - from)));
  const size_t window = std::min<size_t>(n, kSyncWindowBytes);
  for (size_t i = 0; i + 1 < window; ++i) {
    if (bytes[i] == kSyncByte && IsFrameStart(bytes + i, n - i, kind)) return from + i;
  }
  return kNoPosition;
}

uint64_t FindFirstFrameStart(CFile& file, uint64_t end) {
  const uint64_t inWindow = FindFrameStartInWindow(file, 0, end);
  if (inWindow != kNoPosition) return inWindow;
  // The window's candidates were 0 … kSyncWindowBytes − 2. Tags at the start (a second ID3v2 tag,
  // whatever its pictures weigh) are passed by their sizes, a few of them at the most.
  uint64_t from = 0;
  for (int tags = 0; tags < kMostTagsPassed; ++tags) {
    uint8_t header[kId3v2HeaderBytes];
    file.Seek(static_cast<int64_t>(from), CFile::begin);
    const size_t got = file.Read(header, static_cast<size_t>(std::min<uint64_t>(sizeof header, end - from)));
    const uint64_t tag = Id3v2TagBytes(header, got);
    if (tag == 0 || tag >= end - from) break;
    from += tag;
  }
  const uint64_t searchFrom = from == 0 ? kSyncWindowBytes - 1 : from;
  if (searchFrom >= end) return kNoPosition;
  const uint64_t searchEnd = std::min(end, searchFrom + kFirstFrameSearchBytes);
  // The candidates, and behind the last of them the frames that must follow it.
  const uint64_t readEnd = std::min(end, searchEnd + (kFramesThatMustFollow + 1) * uint64_t{kFrameStartProbeBytes});
  std::vector<uint8_t> bytes(static_cast<size_t>(readEnd - searchFrom));
  file.Seek(static_cast<int64_t>(searchFrom), CFile::begin);
  bytes.resize(file.Read(bytes.data(), bytes.size()));
  const bool atEnd = searchFrom + bytes.size() >= end;
  const size_t candidates = static_cast<size_t>(std::min<uint64_t>(bytes.size(), searchEnd - searchFrom));
  for (size_t i = 0; i < candidates; ++i) {
    const void* sync = std::memchr(bytes.data() + i, kSyncByte, candidates - i);
    if (!sync) break;
    i = static_cast<size_t>(static_cast<const uint8_t*>(sync) - bytes.data());
    if (FollowedByFrames(bytes.data(), bytes.size(), atEnd, i)) return searchFrom + i;
  }
  return kNoPosition;
}

int FindSync(CFile& file, uint32_t& position, const StreamKind& kind) {
  // The end of the data searched is the end of the file.
  const uint64_t found = FindFrameStartInWindow(file, position, file.GetLength(), kind);
  if (found == kNoPosition) return 0;
  position = static_cast<uint32_t>(found);
  return 1;
}

void SnapToSync(CFile& file, uint32_t& position, const StreamKind& kind) {
  if (position == kNoPosition) return;
  uint32_t found = position;
  if (FindSync(file, found, kind)) position = found;
}

void SnapToCutPoint(CFile& file, uint32_t& position, const StreamKind& kind) {
  if (position == kNoPosition || FindSync(file, position, kind)) return;
  const uint64_t length = file.GetLength();
  if (position < length && length - position <= kSyncWindowBytes) position = static_cast<uint32_t>(length);
}

int ParseHeader(CFile& file, uint32_t offset, MpegFrameHeader& header) {
  uint8_t bytes[4];
  file.Seek(offset, CFile::begin);
  if (file.Read(bytes, sizeof bytes) < sizeof bytes) return 0;
  header = DecodeHeaderBytes(bytes);
  return header.layer == 0 ? 0 : 1;
}
