#include "engine/mpeg_frame_header.h"

#include <cstring>

namespace {

// kbit/s by [ID][layer][bitrate_index]; layer 0 (reserved) has no rates. Index 0 (free format)
// and 15 (forbidden) are 0 everywhere. MPEG-2.5 uses the MPEG-2 rows.
constexpr uint32_t kBitrates[2][4][16] = {
    // ID 0: MPEG-2 at low sampling frequencies (ISO/IEC 13818-3)
    {
        {},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},        // Layer III
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},        // Layer II
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},   // Layer I
    },
    // ID 1: MPEG-1 (ISO/IEC 11172-3)
    {
        {},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},    // Layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},   // Layer II
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},// Layer I
    },
};

// Hz by version and sampling_frequency; code 3 is reserved.
constexpr uint32_t kMpeg25SampleRates[4] = {11025, 12000, 8000, 0};
constexpr uint32_t kSampleRates[2][4] = {
    {22050, 24000, 16000, 0},  // ID 0: MPEG-2
    {44100, 48000, 32000, 0},  // ID 1: MPEG-1
};

constexpr int kLayerI = 3;
constexpr int kLayerII = 2;
constexpr int kLayerIII = 1;

// Byte 1 is sync 111, version VV, layer LL, protection P: 111VVLLP.
constexpr uint8_t kSyncMask = 0xE0;
constexpr uint8_t kVersionMask = 0x18;
constexpr uint8_t kLayerMask = 0x06;
// Byte 2 is bit-rate index BBBB, sampling code SS, padding, private: BBBBSSPp.
constexpr uint8_t kSamplingMask = 0x0C;

constexpr bool HasSyncBits(const uint8_t* bytes) {
  return bytes[0] == kSyncByte && (bytes[1] & kSyncMask) == kSyncMask;
}

constexpr uint32_t RateOf(int id, int mpeg25, int samplingFrequency) {
  return mpeg25 ? kMpeg25SampleRates[samplingFrequency & 3] : kSampleRates[id & 1][samplingFrequency & 3];
}

constexpr uint32_t LengthOf(int id, int mpeg25, int layer, int bitrateIndex, int samplingFrequency, int padding) {
  if (layer < 1 || layer > 3) return 0;
  const uint32_t bitsPerSecond = kBitrates[id & 1][layer][bitrateIndex & 15] * 1000;
  const uint32_t rate = RateOf(id, mpeg25, samplingFrequency);
  if (bitsPerSecond == 0 || rate == 0) return 0;
  const uint32_t pad = padding ? 1 : 0;
  if (layer == kLayerI) return (12 * bitsPerSecond / rate + pad) * 4;
  if (layer == kLayerIII && id == 0) return 72 * bitsPerSecond / rate + pad;
  return 144 * bitsPerSecond / rate + pad;
}

constexpr uint32_t LongestFrame() {
  uint32_t longest = 0;
  for (int version = 0; version < 3; ++version) {  // MPEG-2.5, MPEG-2, MPEG-1
    const int id = version == 2 ? 1 : 0;
    const int mpeg25 = version == 0 ? 1 : 0;
    for (int layer = 1; layer <= 3; ++layer) {
      for (int index = 1; index < 15; ++index) {
        for (int sampling = 0; sampling < 3; ++sampling) {
          const uint32_t length = LengthOf(id, mpeg25, layer, index, sampling, 1);
          if (length > longest) longest = length;
        }
      }
    }
  }
  return longest;
}
static_assert(LongestFrame() == kMaxFrameBytes);

// Frame lengths by header bits, so that walking a stream costs no divisions: [version and layer,
// byte 1 bits 4–1][bit-rate index, sampling code and padding, byte 2 bits 7–1]. 0 where the header
// gives no length, the reserved version 01 included.
struct FrameLengthTable {
  uint16_t bytes[16][128] = {};
};
constexpr FrameLengthTable MakeFrameLengthTable() {
  FrameLengthTable table;
  for (int versionLayer = 0; versionLayer < 16; ++versionLayer) {
    const int version = versionLayer >> 2;
    if (version == 1) continue;
    for (int fields = 0; fields < 128; ++fields) {
      const int bitrateIndex = fields >> 3;
      if (bitrateIndex == 0 || bitrateIndex == 15) continue;
      table.bytes[versionLayer][fields] = static_cast<uint16_t>(
          LengthOf(version & 1, version == 0 ? 1 : 0, versionLayer & 3, bitrateIndex, (fields >> 1) & 3, fields & 1));
    }
  }
  return table;
}
constexpr FrameLengthTable kFrameLengths = MakeFrameLengthTable();

// The frame length of header bytes with their sync bits, or 0 when they give none.
inline uint32_t TableLengthOf(const uint8_t* bytes) { return kFrameLengths.bytes[(bytes[1] >> 1) & 15][bytes[2] >> 1]; }

}  // namespace

MpegFrameHeader DecodeHeaderBytes(const uint8_t bytes[4]) {
  MpegFrameHeader h;
  h.ID = (bytes[1] >> 3) & 1;
  h.layer = (bytes[1] >> 1) & 3;
  h.protection_bit = bytes[1] & 1;
  h.bitrate_index = (bytes[2] >> 4) & 15;
  h.sampling_frequency = (bytes[2] >> 2) & 3;
  h.padding_bit = (bytes[2] >> 1) & 1;
  h.private_bit = bytes[2] & 1;
  h.mode = (bytes[3] >> 6) & 3;
  h.mode_extension = (bytes[3] >> 4) & 3;
  h.copyright = (bytes[3] >> 3) & 1;
  h.original_home = (bytes[3] >> 2) & 1;
  h.emphasis = bytes[3] & 3;
  h.mpeg25 = (bytes[1] & kVersionMask) == 0 ? 1 : 0;
  return h;
}

// Fields are masked again: a header filled by hand may hold anything.
uint32_t BitrateOf(const MpegFrameHeader& header) {
  if (header.layer < 1 || header.layer > 3) return 0;
  return kBitrates[header.ID & 1][header.layer][header.bitrate_index & 15];
}

uint32_t SampleRateOf(const MpegFrameHeader& header) {
  // MPEG-2.5 is an extension of MPEG-2: with ID 1 the flag means nothing.
  return RateOf(header.ID, header.ID == 0 ? header.mpeg25 : 0, header.sampling_frequency);
}

uint32_t FrameLengthOf(const MpegFrameHeader& header) {
  return LengthOf(header.ID, header.ID == 0 ? header.mpeg25 : 0, header.layer, header.bitrate_index,
                  header.sampling_frequency, header.padding_bit);
}

void ComputeStreamInfo(const MpegFrameHeader& header, uint32_t dataLength, uint32_t& duration, uint32_t& bitrate,
                       uint32_t& sampleRate) {
  if (const uint32_t rate = BitrateOf(header)) bitrate = rate;
  if (const uint32_t rate = SampleRateOf(header)) sampleRate = rate;
  const uint32_t bytesPerSecond = bitrate * 1000 / 8;
  // No bit rate was ever found: there is no duration to give.
  duration = bytesPerSecond == 0 ? 0 : dataLength / bytesPerSecond;
}

uint32_t SamplesPerFrameOf(const MpegFrameHeader& header) {
  switch (header.layer) {
    case kLayerI: return 384;
    case kLayerII: return 1152;
    case kLayerIII: return header.ID == 1 ? 1152 : 576;
    default: return 0;
  }
}

StreamKind StreamKindOf(const uint8_t bytes[4]) {
  return {true, static_cast<uint8_t>(bytes[1] & (kVersionMask | kLayerMask)), static_cast<uint8_t>(bytes[2] & kSamplingMask)};
}

StreamKind StreamKindOf(const MpegFrameHeader& header) {
  // Version bits: 11 MPEG-1, 10 MPEG-2, 00 MPEG-2.5.
  const unsigned version = header.ID ? 3u : header.mpeg25 ? 0u : 2u;
  return {true, static_cast<uint8_t>(version << 3 | (static_cast<unsigned>(header.layer) & 3) << 1),
          static_cast<uint8_t>((static_cast<unsigned>(header.sampling_frequency) & 3) << 2)};
}

bool AgreesWith(const uint8_t* bytes, const StreamKind& kind) {
  return !kind.known || ((bytes[1] & (kVersionMask | kLayerMask)) == kind.versionLayer &&
                         (bytes[2] & kSamplingMask) == kind.sampling);
}

uint32_t FrameStartLength(const uint8_t* bytes, size_t count, const StreamKind& kind) {
  if (count < 4 || !HasSyncBits(bytes) || !AgreesWith(bytes, kind)) return 0;
  // Free format (bit-rate index 0) gives no length: nothing could confirm where its frame ends.
  const uint32_t length = TableLengthOf(bytes);
  if (length == 0) return 0;
  if (length >= count) return length;  // the frame reaches the end of the data
  if (count - length < 3) return 0;
  const uint8_t* next = bytes + length;
  const bool confirmed = HasSyncBits(next) &&
                         (next[1] & (kVersionMask | kLayerMask)) == (bytes[1] & (kVersionMask | kLayerMask)) &&
                         (next[2] & kSamplingMask) == (bytes[2] & kSamplingMask);
  return confirmed ? length : 0;
}

bool IsFrameStart(const uint8_t* bytes, size_t count, const StreamKind& kind) {
  return FrameStartLength(bytes, count, kind) != 0;
}

uint32_t SideInfoBytesOf(const MpegFrameHeader& header) {
  const bool mono = header.mode == kMonoMode;
  if (header.ID == 1) return mono ? 17 : 32;
  return mono ? 9 : 17;
}

uint32_t XingTagOffsetOf(const uint8_t* frame) {
  MpegFrameHeader header;  // the side information's size needs only the version and the mode
  header.ID = (frame[1] >> 3) & 1;
  header.mode = (frame[3] >> 6) & 3;
  return 4 + SideInfoBytesOf(header);
}

HeaderFrameKind HeaderFrameKindOf(const uint8_t* frame, size_t count) {
  constexpr size_t kHeaderBytes = 4;
  constexpr size_t kTagBytes = 4;
  if (count < kHeaderBytes) return HeaderFrameKind::Audio;
  const size_t xingOffset = XingTagOffsetOf(frame);
  if (xingOffset + kTagBytes <= count) {
    if (std::memcmp(frame + xingOffset, "Xing", kTagBytes) == 0) return HeaderFrameKind::Xing;
    if (std::memcmp(frame + xingOffset, "Info", kTagBytes) == 0) return HeaderFrameKind::Info;
  }
  if (kVbriTagOffset + kTagBytes <= count && std::memcmp(frame + kVbriTagOffset, "VBRI", kTagBytes) == 0) {
    return HeaderFrameKind::Vbri;
  }
  return HeaderFrameKind::Audio;
}
