// The twelve fields of one MPEG audio frame header and the frame sync search.
#pragma once

#include <cstdint>

class CFile;

struct MpegFrameHeader {
  int32_t ID = 0;  // 1 = MPEG-1, 0 = MPEG-2 (and MPEG-2.5, whose second version bit is not kept)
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
};

// The position value that stands for "no position".
constexpr uint32_t kNoPosition = 0xFFFFFFFF;
// Frame syncs are searched in one window of this many bytes.
constexpr uint32_t kSyncWindowBytes = 1024;

// Decodes header bytes 1 to 3 (byte 0 and the sync bits are not looked at).
MpegFrameHeader DecodeHeaderBytes(const uint8_t bytes[4]);
// Bit rate in kbit/s for the header, or 0 for free format, forbidden or reserved entries.
uint32_t BitrateOf(const MpegFrameHeader& header);
// Sampling rate in Hz for the header, or 0 for the reserved code.
uint32_t SampleRateOf(const MpegFrameHeader& header);
