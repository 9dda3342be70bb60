#include "engine/frame_walk.h"

#include <algorithm>
#include <cstring>

#include "engine/frame_sync.h"
#include "framework/file.h"

namespace {

// Large enough that a walk costs few reads, small enough to stay in a core's cache.
constexpr size_t kWalkBufferBytes = 1 << 20;
// Fill puts the position at the buffer's front, so a full buffer must hold more than one probe.
static_assert(kWalkBufferBytes > 2 * kFrameStartProbeBytes);

// How much of the data's end the search for its last audio frame walks.
constexpr uint64_t kTailWalkBytes = 64 * 1024;

// A short range needs no more than itself: a walk of a few frames allocates no megabyte.
size_t WalkBufferBytes(uint64_t start, uint64_t end, size_t most) {
  const uint64_t range = end > start ? end - start : 0;
  const uint64_t largest = std::clamp<uint64_t>(most == 0 ? kWalkBufferBytes : most, 2 * kFrameStartProbeBytes + 1,
                                                kWalkBufferBytes);
  return static_cast<size_t>(std::clamp<uint64_t>(range, 2 * kFrameStartProbeBytes + 1, largest));
}

}  // namespace

FrameWalk::FrameWalk(CFile& file, uint64_t start, uint64_t end, const StreamKind& kind, size_t bufferBytes)
    : m_reader(file, start, end, WalkBufferBytes(start, end, bufferBytes)), m_kind(kind) {}

bool FrameWalk::Next(WalkedFrame& frame) {
  while (m_reader.Position() < m_reader.End()) {
    // The frame-start check at the position has what it reads: a probe's bytes, fewer at the end.
    size_t count = 0;
    const uint8_t* bytes = m_reader.Buffer(kFrameStartProbeBytes, count);
    if (!bytes) break;
    if (bytes[0] != kSyncByte) {
      // Nothing but the sync byte can start a frame: skip to the next one held.
      const void* next = std::memchr(bytes + 1, kSyncByte, count - 1);
      m_reader.Skip(next ? static_cast<size_t>(static_cast<const uint8_t*>(next) - bytes) : count);
      continue;
    }
    const uint32_t length = FrameStartLength(bytes, count, m_kind);
    if (length == 0) {
      m_reader.Skip(1);
      continue;
    }
    frame.offset = m_reader.Position();
    std::memcpy(frame.headerBytes, bytes, sizeof frame.headerBytes);
    frame.length = length;
    frame.bytes = static_cast<uint32_t>(std::min<uint64_t>(frame.length, m_reader.End() - frame.offset));
    frame.kind = HeaderFrameKindOf(bytes, frame.bytes);
    m_reader.Skip(frame.length);
    return true;
  }
  m_reader.PassUpTo(m_reader.End());
  return false;
}

AudioFrameTotals CountAudioFrames(CFile& file, uint64_t start, uint64_t end, const StreamKind& kind) {
  AudioFrameTotals totals;
  FrameWalk walk(file, start, end, kind);
  WalkedFrame frame;
  while (walk.Next(frame)) {
    if (frame.kind != HeaderFrameKind::Audio) continue;
    ++totals.frames;
    totals.bytes += frame.bytes;
  }
  return totals;
}

bool FirstAudioFrame(CFile& file, uint64_t start, uint64_t end, WalkedFrame& frame) {
  FrameWalk walk(file, start, end);
  while (walk.Next(frame)) {
    if (frame.kind == HeaderFrameKind::Audio) return true;
  }
  return false;
}

bool HoldsAudioFrame(CFile& file, uint64_t start, uint64_t end) {
  WalkedFrame frame;
  return FirstAudioFrame(file, start, end, frame);
}

bool BitRatesVary(CFile& file, uint64_t start, uint64_t end, const StreamKind& kind) {
  if (start >= end) return false;
  // Byte 2's top four bits: the bit-rate index, the bit rate itself within one kind.
  auto bitrateIndexAt = [&](uint64_t offset) {
    uint8_t header[4];
    file.Seek(static_cast<int64_t>(offset), CFile::begin);
    return file.Read(header, sizeof header) == sizeof header ? header[2] >> 4 : -1;
  };
  const int first = bitrateIndexAt(start);
  for (int sample = 1; sample <= kVbrSampleCount; ++sample) {
    const uint64_t at = start + (end - start) * static_cast<uint64_t>(sample) / (kVbrSampleCount + 1);
    const uint64_t found = FindFrameStartInWindow(file, at, end, kind);
    if (found != kNoPosition && bitrateIndexAt(found) != first) return true;
  }
  return false;
}

WalkedFrame LastAudioFrame(CFile& file, const WalkedFrame& audio, uint64_t end) {
  // A walk over the last bytes meets the frames of a walk from the start within a frame or two (a
  // frame start confirmed by the next header's sync bits is almost never a false one), and costs
  // those bytes instead of the whole data's. Only where they hold no frame does the walk from
  // audio go on to the end.
  WalkedFrame last = audio, frame;
  if (end > audio.offset && end - audio.offset > kTailWalkBytes) {
    bool foundInTail = false;
    FrameWalk tail(file, end - kTailWalkBytes, end);
    while (tail.Next(frame)) {
      if (frame.kind != HeaderFrameKind::Audio) continue;
      last = frame;
      foundInTail = true;
    }
    if (foundInTail) return last;
  }
  FrameWalk walk(file, audio.offset + audio.length, end);
  while (walk.Next(frame)) {
    if (frame.kind == HeaderFrameKind::Audio) last = frame;
  }
  return last;
}

HeaderFrameKind HeaderFrameKindAt(CFile& file, uint64_t offset, uint64_t end) {
  if (offset >= end) return HeaderFrameKind::Audio;
  uint8_t bytes[kFrameStartProbeBytes];
  file.Seek(static_cast<int64_t>(offset), CFile::begin);
  const size_t count = file.Read(bytes, static_cast<size_t>(std::min<uint64_t>(sizeof bytes, end - offset)));
  const uint32_t length = FrameStartLength(bytes, count);
  if (length == 0) return HeaderFrameKind::Audio;
  // The probe may reach into the following frame, so the check is limited to this frame's length.
  return HeaderFrameKindOf(bytes, std::min<size_t>(length, count));
}

void VbrStreamInfo(const AudioFrameTotals& totals, uint32_t samplesPerFrame, uint32_t sampleRate, uint32_t& duration,
                   uint32_t& bitrate) {
  const uint64_t samples = totals.frames * samplesPerFrame;
  if (samples == 0 || sampleRate == 0) {
    duration = 0;
    bitrate = 0;
    return;
  }
  duration = static_cast<uint32_t>(samples / sampleRate);
  // bytes × 8 / (samples / rate) / 1000, rounded to the nearest with halves up.
  const uint64_t numerator = totals.bytes * 8 * sampleRate;
  const uint64_t denominator = samples * 1000;
  // Adding half the denominator, with both sides doubled, rounds halves up. 1000 frames of 1152
  // samples at 44100 Hz with 418000 bytes give 128; dividing by the truncated 26 seconds instead
  // would give 129.
  bitrate = static_cast<uint32_t>((2 * numerator + denominator) / (2 * denominator));
}
