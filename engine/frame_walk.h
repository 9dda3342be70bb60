// Walking the frames of a stream from frame start to frame start, without a search window: the
// frame count and audio bytes of a VBR stream, and every frame's place for whoever needs it.
// Reads and positioning raise CFileException; nothing else here raises.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/mpeg_frame_header.h"
#include "framework/buffered_reader.h"

class CFile;

struct WalkedFrame {
  uint64_t offset = 0;  // in the file
  uint32_t length = 0;  // the header's frame length
  uint32_t bytes = 0;   // of them inside the walked range: less only for a last frame cut short
  uint8_t headerBytes[4] = {};
  HeaderFrameKind kind = HeaderFrameKind::Audio;
  MpegFrameHeader Header() const { return DecodeHeaderBytes(headerBytes); }
};

// Visits the frame starts of file's bytes start … end − 1 in order. From each frame start it goes
// on at the frame's length; where that is no frame start it searches on, byte by byte, for the
// next one. The end of the range is the end of the data for the frame-start check; a known stream
// kind admits only frames of that kind (a frame of another is no frame start). Reads through
// one buffer of fixed size; the file's position is left wherever its last read ended. Read errors
// propagate as CFileException.
class FrameWalk {
 public:
  // bufferBytes: the most its buffer holds (0: a megabyte); walks side by side take less each.
  FrameWalk(CFile& file, uint64_t start, uint64_t end, const StreamKind& kind = StreamKind(), size_t bufferBytes = 0);
  // The next frame start; false when the range holds no more.
  bool Next(WalkedFrame& frame);
  // Hands every byte of the range to passed, in order and once, as the walk leaves it behind (a
  // frame's bytes after Next has returned it), the last ones when Next returns false: a pass that
  // copies or checks what it walks reads each byte once.
  void PassBytesTo(BufferedReader::PassedBytes passed) { m_reader.PassBytesTo(std::move(passed)); }

 private:
  BufferedReader m_reader;
  StreamKind m_kind;
};

struct AudioFrameTotals {
  uint64_t frames = 0;  // audio frames: header frames (Xing, Info, VBRI) are not counted
  uint64_t bytes = 0;   // their lengths; a last frame cut short counts with the bytes it has
};
// Walks file's bytes start … end − 1 (see FrameWalk) and counts its audio frames.
AudioFrameTotals CountAudioFrames(CFile& file, uint64_t start, uint64_t end, const StreamKind& kind = StreamKind());

// Whether the frames of file's bytes start … end − 1 have differing bit rates, told from the first
// frame at start and kVbrSampleCount frame starts (of kind) found in windows spread evenly over
// the range: a few small reads whatever its size.
inline constexpr int kVbrSampleCount = 32;
bool BitRatesVary(CFile& file, uint64_t start, uint64_t end, const StreamKind& kind);

// Whether an audio frame starts in file's bytes start … end − 1 (see FrameWalk). Between two cut
// points, which lie on frame starts, that frame is whole.
bool HoldsAudioFrame(CFile& file, uint64_t start, uint64_t end);
// The first audio frame that starts in file's bytes start … end − 1, in frame; false when none does.
bool FirstAudioFrame(CFile& file, uint64_t start, uint64_t end, WalkedFrame& frame);

// The last audio frame of file's bytes up to end, audio being one the walk found there (the first,
// say): often cut short in a file whose end was lost.
WalkedFrame LastAudioFrame(CFile& file, const WalkedFrame& audio, uint64_t end);

// The kind of the frame starting at offset: Audio when no frame starts there or it is an audio
// frame. end is the end of the data.
HeaderFrameKind HeaderFrameKindAt(CFile& file, uint64_t offset, uint64_t end);

// Duration and bit rate from counted audio frames: duration = frames × samples per frame / rate in
// whole seconds, rounded down; bit rate = bytes × 8 over that time, in kbit/s rounded to the
// nearest (halves up). samplesPerFrame and sampleRate are the first frame's. No frames, or no
// rate, give 0 and 0.
void VbrStreamInfo(const AudioFrameTotals& totals, uint32_t samplesPerFrame, uint32_t sampleRate, uint32_t& duration,
                   uint32_t& bitrate);
