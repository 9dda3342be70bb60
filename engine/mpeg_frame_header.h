// The fields of one MPEG audio frame header, and what four header bytes say about their frame:
// whether a frame starts there, its length, its samples and whether it is a VBR header frame.
// Everything here is a pure function over bytes in memory and does not raise; the file-based
// sync search (frame_sync.h) and the frame walk (frame_walk.h) build on it.
#pragma once

#include <cstddef>
#include <cstdint>

struct MpegFrameHeader {
  int32_t ID = 0;  // 1 = MPEG-1, 0 = MPEG-2 or MPEG-2.5 (see mpeg25)
  int32_t layer = 0;  // 3 = Layer I, 2 = Layer II, 1 = Layer III, 0 = reserved
  int32_t protection_bit = 0;
  int32_t bitrate_index = 0;
  int32_t sampling_frequency = 0;
  int32_t padding_bit = 0;
  int32_t private_bit = 0;
  int32_t mode = 0;
  int32_t mode_extension = 0;
  int32_t copyright = 0;
  int32_t original_home = 0;
  int32_t emphasis = 0;
  // 1 when both version bits are 0: MPEG-2.5, outside the ISO standards, with its own sampling
  // rates. ID keeps the one bit of the standard.
  int32_t mpeg25 = 0;
};

// Every frame begins with this byte; the next byte's three top bits complete the 11 sync bits.
constexpr uint8_t kSyncByte = 0xFF;
// The position value that stands for "no position".
constexpr uint32_t kNoPosition = 0xFFFFFFFF;
// Frame syncs are searched in one window of this many bytes.
constexpr uint32_t kSyncWindowBytes = 1024;
// The longest frame any header describes: MPEG-2.5 Layer II at 160 kbit/s and 8000 Hz, padded.
constexpr uint32_t kMaxFrameBytes = 2881;
// What a frame-start check reads from its candidate on: the whole frame and 3 bytes of the next
// header.
constexpr uint32_t kFrameStartProbeBytes = kMaxFrameBytes + 3;

// Decodes header bytes 1 to 3 (byte 0 and the sync bits are not looked at).
MpegFrameHeader DecodeHeaderBytes(const uint8_t bytes[4]);
// Bit rate in kbit/s for the header, or 0 for free format, forbidden or reserved entries.
uint32_t BitrateOf(const MpegFrameHeader& header);
// Sampling rate in Hz for the header (MPEG-1, MPEG-2 or MPEG-2.5), or 0 for the reserved code.
uint32_t SampleRateOf(const MpegFrameHeader& header);
// Frame length in bytes, padding included, or 0 when the header gives none (free format, a
// forbidden or reserved field).
uint32_t FrameLengthOf(const MpegFrameHeader& header);
// The stream information of a constant bit rate from its first header: the header's bit rate and
// sampling rate replace bitrate and sampleRate unless their table entry is 0 (then they keep
// theirs); duration = dataLength / (bitrate × 125) in whole seconds, 0 without a bit rate.
void ComputeStreamInfo(const MpegFrameHeader& header, uint32_t dataLength, uint32_t& duration, uint32_t& bitrate,
                       uint32_t& sampleRate);
// Samples each frame holds: Layer I 384, Layer II 1152, Layer III 1152 (MPEG-1) or 576; 0 for the
// reserved layer.
uint32_t SamplesPerFrameOf(const MpegFrameHeader& header);

// What every frame of one stream shares, as decoders resync on it: the version and layer (byte 1
// bits 4–1) and the sampling code (byte 2 bits 3–2). Unknown (any frame agrees) until the data's
// first frame start is known.
struct StreamKind {
  bool known = false;
  uint8_t versionLayer = 0;  // byte 1 & 0x1E
  uint8_t sampling = 0;      // byte 2 & 0x0C
  bool operator==(const StreamKind&) const = default;
};
// The kind of the frame whose header bytes these are.
StreamKind StreamKindOf(const uint8_t bytes[4]);
// The kind of a decoded header (MPEG-2.5 from its flag).
StreamKind StreamKindOf(const MpegFrameHeader& header);
// Whether header bytes agree with the stream's kind (always when it is unknown).
bool AgreesWith(const uint8_t* bytes, const StreamKind& kind);

// Whether a frame starts at bytes[0]: a header that gives its frame a length (11 sync bits set,
// version not the reserved 01, layer not 00, bit-rate index 1 to 14, sampling code not 3) and
// agrees with the stream's kind, whose frame either reaches the end of the data, or is followed by
// 11 sync bits with the same version, layer and sampling code. count is how many bytes are
// readable at bytes; they must either reach the end of the data being searched or number at least
// kFrameStartProbeBytes. A header needs its 4 bytes inside the data, and the next header 3 bytes:
// 1 or 2 bytes after the frame are no frame start.
bool IsFrameStart(const uint8_t* bytes, size_t count, const StreamKind& kind = StreamKind());
// The same check, giving the frame's length when a frame starts at bytes[0], else 0.
uint32_t FrameStartLength(const uint8_t* bytes, size_t count, const StreamKind& kind = StreamKind());

// What a frame holds besides audio.
enum class HeaderFrameKind {
  Audio,  // an audio frame
  Xing,   // "Xing" at 4 + side-info bytes: the VBR header lame and others write
  Info,   // "Info" there: the same header for a constant bit rate
  Vbri,   // "VBRI" at 36: Fraunhofer's VBR header
};
// Side-information bytes of a Layer III frame, which a Xing/Info tag follows after the 4 header
// bytes: MPEG-1 32 (17 in mono), MPEG-2 and 2.5 17 (9 in mono). A CRC does not move the tag.
uint32_t SideInfoBytesOf(const MpegFrameHeader& header);
// Where a Xing/Info header frame whose 4 header bytes are at frame holds its tag.
uint32_t XingTagOffsetOf(const uint8_t* frame);
// The channel mode of a single-channel stream.
inline constexpr int32_t kMonoMode = 3;
// Where a VBRI header frame holds its tag: 32 bytes after the frame header, whatever the mode.
inline constexpr size_t kVbriTagOffset = 4 + 32;
// The kind of the frame whose first count bytes are at frame (count: the frame's bytes that lie
// inside the data, at most its length). A tag must lie wholly inside them.
HeaderFrameKind HeaderFrameKindOf(const uint8_t* frame, size_t count);
// Xing or VBRI: a frame that announces a variable bit rate.
inline bool IsVbrHeaderFrame(HeaderFrameKind kind) {
  return kind == HeaderFrameKind::Xing || kind == HeaderFrameKind::Vbri;
}
