#include "engine/length_header.h"

#include <algorithm>
#include <cstring>

#include "engine/mpeg_frame_header.h"

namespace {

// Tables for eight bytes at a time: table[k][b] is the CRC of byte b followed by k zero bytes.
struct Crc16ArcTables {
  uint16_t table[8][256];
  constexpr Crc16ArcTables() : table() {
    for (unsigned b = 0; b < 256; ++b) {
      unsigned crc = b;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001u : crc >> 1;
      table[0][b] = static_cast<uint16_t>(crc);
    }
    for (unsigned b = 0; b < 256; ++b) {
      for (int k = 1; k < 8; ++k) {
        const unsigned previous = table[k - 1][b];
        table[k][b] = static_cast<uint16_t>((previous >> 8) ^ table[0][previous & 0xFF]);
      }
    }
  }
};
constexpr Crc16ArcTables kCrcTables;

// Field offsets from the "Xing"/"Info" tag, and from the LAME extension's start.
constexpr uint32_t kXingFlagsAt = 4;
constexpr uint32_t kXingFieldsAt = 8;
constexpr uint32_t kXingFramesFlag = 1, kXingBytesFlag = 2, kXingSeekTableFlag = 4, kXingQualityFlag = 8;
constexpr uint32_t kLameAt = 120;
constexpr uint32_t kLameDelayPaddingAt = 21;
constexpr uint32_t kLameMusicLengthAt = 28;
constexpr uint32_t kLameMusicCrcAt = 32;
constexpr uint32_t kLameTagCrcAt = 34;
constexpr uint32_t kLameBytes = 36;
// "VBRI" sits after 32 bytes of side information whatever the mode.
constexpr uint32_t kVbriTagAt = 4 + 32;
constexpr uint32_t kVbriBytesAt = 10;
constexpr uint32_t kVbriFramesAt = 14;

uint32_t ReadBigEndian32(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | uint32_t{at[3]};
}

uint16_t ReadBigEndian16(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

void WriteBigEndian32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

void WriteBigEndian16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

bool HasTagAt(const uint8_t* frame, size_t size, uint32_t at, const char* tag) {
  return size >= at + 4 && std::memcmp(frame + at, tag, 4) == 0;
}

// The encoder names readers take a LAME extension from.
bool IsLameEncoderString(const uint8_t* at) {
  return std::memcmp(at, "LAME", 4) == 0 || std::memcmp(at, "Lavf", 4) == 0 || std::memcmp(at, "Lavc", 4) == 0;
}

// "Xing"/"Info" follows the side information: its size depends on the version and on mono.
uint32_t XingTagOffset(const uint8_t* frame) {
  const MpegFrameHeader header = DecodeHeaderBytes(frame);
  const bool mono = header.mode == 3;
  const bool mpeg1 = (frame[1] & 0x18) == 0x18;
  return 4 + (mpeg1 ? (mono ? 17u : 32u) : (mono ? 9u : 17u));
}

LengthHeader ReadXing(const uint8_t* frame, size_t size, uint32_t tagOffset) {
  LengthHeader header;
  if (size < tagOffset + kXingFieldsAt) return header;
  const uint32_t flags = ReadBigEndian32(frame + tagOffset + kXingFlagsAt);
  uint32_t at = tagOffset + kXingFieldsAt;
  // Every field it announces must lie inside the frame, or the header is not taken.
  const size_t fieldsEnd = at + ((flags & kXingFramesFlag) ? 4 : 0) + ((flags & kXingBytesFlag) ? 4 : 0) +
                           ((flags & kXingSeekTableFlag) ? kSeekTableEntries : 0) +
                           ((flags & kXingQualityFlag) ? 4 : 0);
  if (size < fieldsEnd) return header;
  header.kind = LengthHeader::Kind::Xing;
  header.tagOffset = tagOffset;
  if (flags & kXingFramesFlag) {
    header.hasFrames = true;
    header.frames = ReadBigEndian32(frame + at);
    at += 4;
  }
  if (flags & kXingBytesFlag) {
    header.hasBytes = true;
    header.bytes = ReadBigEndian32(frame + at);
    at += 4;
  }
  if (flags & kXingSeekTableFlag) {
    header.hasSeekTable = true;
    std::memcpy(header.seekTable.data(), frame + at, kSeekTableEntries);
  }
  const uint32_t allFields = kXingFramesFlag | kXingBytesFlag | kXingSeekTableFlag | kXingQualityFlag;
  const uint8_t* lame = frame + tagOffset + kLameAt;
  if ((flags & allFields) == allFields && size >= tagOffset + kLameAt + kLameBytes && IsLameEncoderString(lame)) {
    header.hasLame = true;
    const uint8_t* delayPadding = lame + kLameDelayPaddingAt;
    header.encoderDelay = uint32_t{delayPadding[0]} << 4 | uint32_t{delayPadding[1]} >> 4;
    header.encoderPadding = (uint32_t{delayPadding[1]} & 0x0F) << 8 | uint32_t{delayPadding[2]};
    header.musicLength = ReadBigEndian32(lame + kLameMusicLengthAt);
    header.musicCrc = ReadBigEndian16(lame + kLameMusicCrcAt);
    header.tagCrc = ReadBigEndian16(lame + kLameTagCrcAt);
  }
  return header;
}

LengthHeader ReadVbri(const uint8_t* frame, size_t size) {
  LengthHeader header;
  if (size < kVbriTagAt + kVbriFramesAt + 4) return header;
  header.kind = LengthHeader::Kind::Vbri;
  header.tagOffset = kVbriTagAt;
  header.hasFrames = true;
  header.hasBytes = true;
  header.bytes = ReadBigEndian32(frame + kVbriTagAt + kVbriBytesAt);
  header.frames = ReadBigEndian32(frame + kVbriTagAt + kVbriFramesAt);
  return header;
}

}  // namespace

uint16_t Crc16Arc(const uint8_t* bytes, size_t count, uint16_t crc) {
  const auto& t = kCrcTables.table;
  unsigned value = crc;
  while (count >= 8) {
    const unsigned low = value ^ (unsigned{bytes[0]} | unsigned{bytes[1]} << 8);
    value = t[7][low & 0xFF] ^ t[6][low >> 8] ^ t[5][bytes[2]] ^ t[4][bytes[3]] ^ t[3][bytes[4]] ^
            t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
    bytes += 8;
    count -= 8;
  }
  while (count--) value = (value >> 8) ^ t[0][(value ^ *bytes++) & 0xFF];
  return static_cast<uint16_t>(value);
}

LengthHeader ReadLengthHeader(const uint8_t* frame, size_t size) {
  if (size < 4) return LengthHeader();
  const uint32_t xingAt = XingTagOffset(frame);
  if (HasTagAt(frame, size, xingAt, "Xing") || HasTagAt(frame, size, xingAt, "Info")) {
    return ReadXing(frame, size, xingAt);
  }
  if (HasTagAt(frame, size, kVbriTagAt, "VBRI")) return ReadVbri(frame, size);
  return LengthHeader();
}

uint32_t SeekTableFrame(size_t entry, uint32_t frames) {
  return static_cast<uint32_t>(uint64_t{entry} * frames / kSeekTableEntries);
}

bool RewriteLengthHeader(uint8_t* frame, size_t size, const HeadedStream& stream) {
  const LengthHeader old = ReadLengthHeader(frame, size);
  if (old.kind == LengthHeader::Kind::None) return false;
  const uint32_t delay = stream.keepsSourceStart ? old.encoderDelay : 0;
  const uint32_t padding = stream.keepsSourceEnd ? old.encoderPadding : 0;
  const bool holdsTheTruth = (!old.hasFrames || old.frames == stream.frames) &&
                             (!old.hasBytes || old.bytes == stream.bytes) &&
                             (!old.hasLame || (old.musicLength == stream.bytes && old.musicCrc == stream.musicCrc &&
                                               old.encoderDelay == delay && old.encoderPadding == padding));
  if (holdsTheTruth) return false;

  if (old.kind == LengthHeader::Kind::Vbri) {
    // Its seek table counts frames per entry in its own units: it is left as it is.
    WriteBigEndian32(frame + old.tagOffset + kVbriBytesAt, stream.bytes);
    WriteBigEndian32(frame + old.tagOffset + kVbriFramesAt, stream.frames);
    return true;
  }
  uint32_t at = old.tagOffset + kXingFieldsAt;
  if (old.hasFrames) {
    WriteBigEndian32(frame + at, stream.frames);
    at += 4;
  }
  if (old.hasBytes) {
    WriteBigEndian32(frame + at, stream.bytes);
    at += 4;
  }
  // Without an audio frame there is nothing to point at: the table stays.
  if (old.hasSeekTable && stream.frames > 0 && stream.bytes > 0) {
    for (size_t i = 0; i < kSeekTableEntries; ++i) {
      const uint64_t scaled = uint64_t{256} * stream.seekTableOffsets[i] / stream.bytes;
      frame[at + i] = static_cast<uint8_t>(std::min<uint64_t>(255, scaled));
    }
  }
  if (old.hasLame) {
    uint8_t* lame = frame + old.tagOffset + kLameAt;
    uint8_t* delayPadding = lame + kLameDelayPaddingAt;
    delayPadding[0] = static_cast<uint8_t>(delay >> 4);
    delayPadding[1] = static_cast<uint8_t>((delay & 0x0F) << 4 | padding >> 8);
    delayPadding[2] = static_cast<uint8_t>(padding);
    WriteBigEndian32(lame + kLameMusicLengthAt, stream.bytes);
    WriteBigEndian16(lame + kLameMusicCrcAt, stream.musicCrc);
    const size_t tagCrcAt = old.tagOffset + kLameAt + kLameTagCrcAt;
    WriteBigEndian16(frame + tagCrcAt, Crc16Arc(frame, tagCrcAt));
  }
  return true;
}
