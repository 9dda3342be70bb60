#include "engine/mpeg_frame_header.h"

namespace {

// kbit/s by [ID][layer][bitrate_index]; layer 0 (reserved) has no rates. Index 0 (free format)
// and 15 (forbidden) are 0 everywhere.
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

// Hz by [ID][sampling_frequency]; code 3 is reserved.
constexpr uint32_t kSampleRates[2][4] = {
    {22050, 24000, 16000, 0},
    {44100, 48000, 32000, 0},
};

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
  return h;
}

// Fields are masked again: a header filled by hand may hold anything.
uint32_t BitrateOf(const MpegFrameHeader& header) {
  if (header.layer < 1 || header.layer > 3) return 0;
  return kBitrates[header.ID & 1][header.layer][header.bitrate_index & 15];
}

uint32_t SampleRateOf(const MpegFrameHeader& header) {
  return kSampleRates[header.ID & 1][header.sampling_frequency & 3];
}
