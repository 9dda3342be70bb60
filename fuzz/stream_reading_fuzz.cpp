// Stream reading on arbitrary bytes: layout detection, the sync search at many positions, header
// decoding and the stream information, each checked against what the bytes say; the frame walk
// against the sync search.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/frame_sync.h"
#include "engine/frame_walk.h"
#include "engine/mpeg_work_file.h"
#include "engine/stream_layout.h"
#include "framework/file.h"
#include "fuzz_support.h"

using kt_fuzz::Bytes;
using kt_fuzz::Check;

namespace {

// The frame length a header gives, worked out from the standards' tables, or 0 for none.
uint64_t ModelFrameLength(uint8_t b1, uint8_t b2) {
  // Bit rates in kbit/s, indexed by the raw header bits: the row is the layer field (1 is Layer
  // III, 2 Layer II, 3 Layer I), the column the 4-bit bit rate index. Row 0 is the reserved layer.
  static const unsigned kMpeg1[4][16] = {{},
                                         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
                                         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
                                         {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}};
  static const unsigned kMpeg2[4][16] = {{},
                                         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
                                         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
                                         {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}};
  // Rows follow the raw version bits: 0 is MPEG 2.5, 2 is MPEG 2, 3 is MPEG 1. Row 1 is reserved,
  // and its zeros would divide by zero below if the version were not rejected first.
  static const unsigned kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  const unsigned version = (b1 >> 3) & 3, layer = (b1 >> 1) & 3, index = b2 >> 4, sampling = (b2 >> 2) & 3;
  // Index 0 is free format, which states no bit rate, so no length can be worked out from the
  // header alone.
  if (version == 1 || layer == 0 || index == 0 || index == 15 || sampling == 3) return 0;
  const uint64_t bps = uint64_t{(version == 3 ? kMpeg1 : kMpeg2)[layer][index]} * 1000;
  const uint64_t rate = kRates[version][sampling];
  const uint64_t pad = (b2 >> 1) & 1;
  if (layer == 3) return (12 * bps / rate + pad) * 4;
  // Layer III below MPEG 1 has half the samples per frame, hence 72 in place of 144: 64 kbit/s at
  // 22050 Hz gives 208 bytes.
  if (layer == 1 && version != 3) return 72 * bps / rate + pad;
  // For b1 = 0xFB and b2 = 0x90 (MPEG 1 Layer III, 128 kbit/s, 44100 Hz) the division cuts 417.96
  // to 417; b2 = 0x92 sets the padding bit and gives 418.
  return 144 * bps / rate + pad;
}

// A stream's kind as the model knows it: byte 1's version and layer bits and byte 2's sampling
// bits of its first frame; any frame agrees with a stream of no known kind.
struct ModelKind {
  bool known = false;
  uint8_t b1 = 0, b2 = 0;
};
bool ModelAgrees(const Bytes& bytes, uint64_t q, const ModelKind& kind) {
  return !kind.known || ((bytes[q + 1] & 0x1E) == (kind.b1 & 0x1E) && (bytes[q + 2] & 0x0C) == (kind.b2 & 0x0C));
}

// Whether a frame starts at q, the data ending with the bytes.
bool ModelFrameStart(const Bytes& bytes, uint64_t q, const ModelKind& kind = ModelKind()) {
  const uint64_t end = bytes.size();
  if (q + 4 > end || bytes[q] != 0xFF || (bytes[q + 1] & 0xE0) != 0xE0 || !ModelAgrees(bytes, q, kind)) return false;
  const uint64_t length = ModelFrameLength(bytes[q + 1], bytes[q + 2]);
  if (length == 0) return false;
  const uint64_t next = q + length;
  if (next >= end) return true;
  if (next + 3 > end) return false;
  return bytes[next] == 0xFF && (bytes[next + 1] & 0xE0) == 0xE0 &&
         (bytes[next + 1] & 0x1E) == (bytes[q + 1] & 0x1E) && (bytes[next + 2] & 0x0C) == (bytes[q + 2] & 0x0C);
}

// Where the first frame start of the window at position lies, read straight from the bytes.
bool ExpectedSync(const Bytes& bytes, uint64_t position, uint64_t& found, const ModelKind& kind = ModelKind()) {
  if (position >= bytes.size()) return false;
  const uint64_t windowEnd = std::min<uint64_t>(bytes.size(), position + kSyncWindowBytes);
  for (uint64_t i = position; i + 1 < windowEnd; ++i) {
    if (ModelFrameStart(bytes, i, kind)) {
      found = i;
      return true;
    }
  }
  return false;
}

void CheckSyncSearch(CFile& file, const Bytes& bytes, uint32_t position, const ModelKind& model = ModelKind(),
                     const StreamKind& kind = StreamKind()) {
  uint64_t expected = 0;
  const bool exists = ExpectedSync(bytes, position, expected, model);
  uint32_t found = position;
  const int result = FindSync(file, found, kind);
  Check(result == (exists ? 1 : 0), "FindSync at " + std::to_string(position) + " returned " + std::to_string(result));
  Check(found == (exists ? expected : position), "FindSync at " + std::to_string(position) + " moved to " +
                                                     std::to_string(found) + ", expected " + std::to_string(expected));
  uint32_t snapped = position;
  SnapToSync(file, snapped, kind);
  Check(snapped == found, "SnapToSync disagrees with FindSync at " + std::to_string(position));
}

void CheckHeader(CFile& file, const Bytes& bytes, uint32_t offset, uint32_t dataLength) {
  MpegFrameHeader header;
  header.bitrate_index = 77;  // a short read must leave it untouched
  const int result = ParseHeader(file, offset, header);
  // Widened to 64 bits so that an offset near the top of the 32-bit range cannot wrap round and
  // look valid.
  if (uint64_t{offset} + 4 > bytes.size()) {
    Check(result == 0 && header.bitrate_index == 77, "ParseHeader past the end changed the header");
    return;
  }
  const uint8_t b1 = bytes[offset + 1], b2 = bytes[offset + 2], b3 = bytes[offset + 3];
  Check(header.ID == ((b1 >> 3) & 1) && header.layer == ((b1 >> 1) & 3) && header.protection_bit == (b1 & 1) &&
            header.bitrate_index == (b2 >> 4) && header.sampling_frequency == ((b2 >> 2) & 3) &&
            header.padding_bit == ((b2 >> 1) & 1) && header.private_bit == (b2 & 1) && header.mode == (b3 >> 6) &&
            header.mode_extension == ((b3 >> 4) & 3) && header.copyright == ((b3 >> 3) & 1) &&
            header.original_home == ((b3 >> 2) & 1) && header.emphasis == (b3 & 3),
        "ParseHeader fields differ from the header bytes at " + std::to_string(offset));
  // A reserved layer makes the result 0 although the fields are still expected to be filled in.
  Check(result == (header.layer == 0 ? 0 : 1), "ParseHeader result does not follow the layer");

  // The nonzero duration shows whether a zero bit rate really resets it. The two rates start at 0,
  // so a table entry of zero leaves them zero whether it is stored or skipped.
  uint32_t duration = 12345, bitrate = 0, sampleRate = 0;
  ComputeStreamInfo(header, dataLength, duration, bitrate, sampleRate);
  if (bitrate == 0) {
    Check(duration == 0, "a zero bit rate gave a duration");
  } else {
    // 1 kbit/s is 125 bytes per second, so 160000 bytes at 128 kbit/s are 160000 / 16000 = 10
    // seconds, with any fraction dropped.
    Check(duration == dataLength / (bitrate * 125u), "duration is not the data length over the byte rate");
  }
  // A second header keeps what the first set where its own entries are zero.
  uint32_t keptBitrate = 320, keptRate = 48000, keptDuration = 0;
  ComputeStreamInfo(header, dataLength, keptDuration, keptBitrate, keptRate);
  Check(bitrate == 0 || keptBitrate == bitrate, "a nonzero bit rate entry was not taken");
  Check(bitrate != 0 || keptBitrate == 320, "a zero bit rate entry replaced the previous bit rate");
  Check(sampleRate != 0 || keptRate == 48000, "a zero sampling rate entry replaced the previous rate");
}

// The data's first frame start: in the window at 0; else beyond it, past up to 8 ID3v2 tags at
// the data's start, the first sync followed by three more frames of its kind, within 1 MiB.
uint64_t ModelFirstFrameStart(const Bytes& bytes) {
  uint64_t found = 0;
  if (ExpectedSync(bytes, 0, found)) return found;
  const uint64_t end = bytes.size();
  uint64_t from = 0;
  for (int tags = 0; tags < 8; ++tags) {
    if (from + 10 > end || bytes[from] != 'I' || bytes[from + 1] != 'D' || bytes[from + 2] != '3') break;
    bool syncSafe = true;
    uint64_t size = 0;
    for (uint64_t i = 6; i < 10; ++i) {
      syncSafe = syncSafe && bytes[from + i] < 0x80;
      size = size << 7 | bytes[from + i];
    }
    if (!syncSafe) break;
    const uint64_t tag = 10 + size + ((bytes[from + 5] & 0x10) ? 10 : 0);
    if (from + tag >= end) break;
    from += tag;
  }
  const uint64_t searchFrom = from == 0 ? kSyncWindowBytes - 1 : from;
  const uint64_t searchEnd = std::min(end, searchFrom + kFirstFrameSearchBytes);
  for (uint64_t q = searchFrom; q < searchEnd; ++q) {
    if (bytes[q] != 0xFF || q + 4 > end) continue;
    const ModelKind kind{true, bytes[q + 1], bytes[q + 2]};
    uint64_t at = q;
    int frames = 0;
    while (frames < 4 && ModelFrameStart(bytes, at, kind)) {
      at += ModelFrameLength(bytes[at + 1], bytes[at + 2]);
      ++frames;
    }
    if (frames == 4) return q;
  }
  return kNoPosition;
}

// Where the tags after the audio begin: an APEv2 tag and (before an ID3v1 tag) a Lyrics3 tag that
// end at dataEnd, in either order, each once.
uint64_t ModelTagsStart(const Bytes& bytes, uint64_t dataStart, uint64_t dataEnd, bool beforeId3v1) {
  auto text = [&](uint64_t at, const char* word) {
    return std::equal(word, word + std::strlen(word), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  };
  auto ape = [&](uint64_t end) -> uint64_t {
    if (end < 32 || !text(end - 32, "APETAGEX")) return end;
    const uint64_t size = uint64_t{bytes[end - 20]} | uint64_t{bytes[end - 19]} << 8 | uint64_t{bytes[end - 18]} << 16 |
                          uint64_t{bytes[end - 17]} << 24;
    const uint64_t tag = size + ((bytes[end - 9] & 0x80) ? 32 : 0);
    if (size < 32 || tag > end || end - tag < dataStart) return end;
    return end - tag;
  };
  auto lyrics = [&](uint64_t end) -> uint64_t {
    if (end - dataStart < 20) return end;
    if (text(end - 9, "LYRICS200")) {
      uint64_t size = 0;
      for (uint64_t i = end - 15; i < end - 9; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9') return end;
        size = size * 10 + (bytes[i] - '0');
      }
      if (size < 11 || size + 15 > end - dataStart || !text(end - size - 15, "LYRICSBEGIN")) return end;
      return end - size - 15;
    }
    if (!text(end - 9, "LYRICSEND")) return end;
    const uint64_t first = end - std::min<uint64_t>(end - dataStart, 11 + 5100 + 9);
    for (uint64_t at = end - 20 + 1; at-- > first;) {
      if (text(at, "LYRICSBEGIN")) return at;
    }
    return end;
  };
  bool apeSeen = false, lyricsSeen = !beforeId3v1;
  for (uint64_t end = dataEnd;;) {
    uint64_t start = end;
    if (!apeSeen && (start = ape(end)) != end) {
      apeSeen = true;
    } else if (!lyricsSeen && (start = lyrics(end)) != end) {
      lyricsSeen = true;
    } else {
      return end;
    }
    end = start;
  }
}

// The walk stops at every frame start it reaches: at a frame's length on, or the next one after;
// once a kind is given, only at frames of that kind.
void CheckWalk(CFile& file, const Bytes& bytes, const ModelKind& model = ModelKind(), const StreamKind& kind = StreamKind()) {
  FrameWalk walk(file, 0, bytes.size(), kind);
  WalkedFrame frame;
  uint64_t from = 0;
  while (walk.Next(frame)) {
    Check(frame.offset >= from, "the walk went back to " + std::to_string(frame.offset));
    for (uint64_t q = from; q < frame.offset; ++q) {
      Check(!ModelFrameStart(bytes, q, model), "the walk passed the frame start at " + std::to_string(q));
    }
    Check(ModelFrameStart(bytes, frame.offset, model), "the walk stopped at " + std::to_string(frame.offset));
    Check(frame.length == ModelFrameLength(bytes[frame.offset + 1], bytes[frame.offset + 2]), "walked length");
    Check(frame.bytes == std::min<uint64_t>(frame.length, bytes.size() - frame.offset), "walked bytes");
    from = frame.offset + frame.length;
  }
  for (uint64_t q = from; q < bytes.size(); ++q) {
    Check(!ModelFrameStart(bytes, q, model), "the walk ended before the frame start at " + std::to_string(q));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes bytes(data, data + size);
  const std::string path = kt_fuzz::WriteInput("stream.mp3", bytes);
  {
    CFile file;
    Check(file.Open(path, CFile::modeRead), "cannot open the input file");
    const StreamLayout layout = DetectLayout(file);
    const uint32_t n = static_cast<uint32_t>(size);
    const bool hasId3v1 = size >= 128 && bytes[size - 128] == 'T' && bytes[size - 127] == 'A' && bytes[size - 126] == 'G';
    if (!hasId3v1) {
      Check(layout.title.empty() && layout.artist.empty() && layout.album.empty() && layout.year.empty() &&
                layout.comment.empty() && layout.genre == 0,
            "tag fields without an ID3v1 tag");
    } else {
      Check(layout.genre == bytes[size - 1], "ID3v1 genre differs");
      Check(layout.title.size() <= 30 && layout.year.size() <= 4, "ID3v1 text wider than its field");
    }
    const bool riff = size >= 4 && bytes[0] == 'R' && bytes[1] == 'I' && bytes[2] == 'F' && bytes[3] == 'F';
    const bool id3v2 = !riff && size >= 3 && bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3';
    if (!riff && !id3v2) {
      const uint64_t tagsStart = ModelTagsStart(bytes, 0, hasId3v1 ? n - 128 : n, hasId3v1);
      Check(layout.dataOffset == 0 && layout.dataLength == tagsStart, "bare stream layout is wrong");
    }

    // The sync search at the start, at the data, at every window edge and past the end.
    for (uint32_t position : {0u, layout.dataOffset, n, n + 1, n > 0 ? n - 1 : 0u, kNoPosition - 1}) {
      CheckSyncSearch(file, bytes, position);
    }
    for (uint32_t position = 1; position < n; position += 509) CheckSyncSearch(file, bytes, position);

    uint32_t first = 0;
    if (FindSync(file, first)) CheckHeader(file, bytes, first, layout.dataLength);
    CheckHeader(file, bytes, 0, layout.dataLength);
    if (n >= 4) CheckHeader(file, bytes, n - 4, n);
    CheckHeader(file, bytes, n, n);

    CheckWalk(file, bytes);

    // The first frame start beyond the window; searches and the walk then keep to its kind.
    const uint64_t expectedFirst = ModelFirstFrameStart(bytes);
    const uint64_t firstFrame = FindFirstFrameStart(file, size);
    Check(firstFrame == expectedFirst, "the first frame start is " + std::to_string(firstFrame) + ", expected " +
                                           std::to_string(expectedFirst));
    if (firstFrame != kNoPosition) {
      const ModelKind model{true, bytes[firstFrame + 1], bytes[firstFrame + 2]};
      const StreamKind kind = StreamKindOf(bytes.data() + firstFrame);
      for (uint32_t position = 1; position < n; position += 1021) CheckSyncSearch(file, bytes, position, model, kind);
      CheckSyncSearch(file, bytes, n > 0 ? n - 1 : 0u, model, kind);
      CheckWalk(file, bytes, model, kind);
    }

    uint32_t none = kNoPosition;
    SnapToSync(file, none);
    Check(none == kNoPosition, "SnapToSync moved the no-position value");
  }
  kt_fuzz::CleanAfterInput();
  return 0;
}
