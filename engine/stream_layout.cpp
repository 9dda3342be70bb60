#include "engine/stream_layout.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/buffered_reader.h"
#include "framework/file.h"

namespace {

// An ID3v1 tag: "TAG", then title, artist and album of 30 bytes each, the year in 4, a comment of
// 30 and the genre's number in the last byte.
constexpr uint32_t kId3v1Bytes = 128;
constexpr size_t kId3v1TitleOffset = 3;
constexpr size_t kId3v1ArtistOffset = 33;
constexpr size_t kId3v1AlbumOffset = 63;
constexpr size_t kId3v1YearOffset = 93;
constexpr size_t kId3v1CommentOffset = 97;
constexpr size_t kId3v1GenreOffset = 127;
constexpr size_t kId3v1TextBytes = 30;
constexpr size_t kId3v1YearBytes = 4;
constexpr uint32_t kChunkHeaderBytes = 8;  // identifier, size
// An APEv2 footer: "APETAGEX", version, tag size (items + footer), item count, flags, 8 reserved.
constexpr uint32_t kApeFooterBytes = 32;
constexpr uint32_t kApeHeaderBytes = 32;
constexpr uint32_t kApeSizeOffset = 12;
constexpr uint32_t kApeFlagsOffset = 20;
constexpr uint32_t kApeHasHeaderFlag = 0x80000000u;

// A tag text: up to its first zero byte, at most its width.
std::string TagText(const uint8_t* field, size_t width) {
  size_t n = 0;
  while (n < width && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

uint32_t LittleEndian32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// An empty chunk that is not the "data" chunk: the walk passes it without a look at its size.
bool EmptyChunkOtherThanData(const uint8_t* header) {
  return LittleEndian32(header + 4) == 0 && std::memcmp(header, "data", 4) != 0;
}

constexpr size_t kZeroRunBytes = 64;
bool AllZero(const uint8_t* bytes) {
  uint64_t any = 0;
  for (size_t i = 0; i < kZeroRunBytes; i += sizeof any) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    any |= word;
  }
  return any == 0;
}

// A Lyrics3 tag: "LYRICSBEGIN", its fields, and then a v2 tag's size in 6 digits and "LYRICS200"
// (the size counts from "LYRICSBEGIN" to the digits), or "LYRICSEND" for v1, whose tag holds at
// most 5100 bytes between its two marks.
constexpr uint32_t kLyricsBeginBytes = 11;
constexpr uint32_t kLyrics2TrailerBytes = 15;  // 6 digits, "LYRICS200"
constexpr uint32_t kLyrics1EndBytes = 9;
constexpr uint32_t kLyrics1MostBytes = kLyricsBeginBytes + 5100 + kLyrics1EndBytes;

// Where a Lyrics3 tag that ends at dataEnd begins, or dataEnd when none does (or it would begin
// before dataStart).
uint64_t Lyrics3Start(CFile& source, uint64_t dataStart, uint64_t dataEnd) {
  if (dataEnd - dataStart < kLyricsBeginBytes + kLyrics1EndBytes) return dataEnd;
  uint8_t trailer[kLyrics2TrailerBytes];
  const uint32_t trailerBytes = static_cast<uint32_t>(std::min<uint64_t>(sizeof trailer, dataEnd - dataStart));
  source.Seek(static_cast<int64_t>(dataEnd - trailerBytes), CFile::begin);
  if (source.Read(trailer, trailerBytes) < trailerBytes) return dataEnd;
  const uint8_t* end = trailer + trailerBytes;
  uint8_t begin[kLyricsBeginBytes];
  if (trailerBytes == kLyrics2TrailerBytes && std::memcmp(end - 9, "LYRICS200", 9) == 0) {
    uint64_t size = 0;
    for (int i = 0; i < 6; ++i) {
      if (trailer[i] < '0' || trailer[i] > '9') return dataEnd;
      size = size * 10 + (trailer[i] - '0');
    }
    const uint64_t tagBytes = size + kLyrics2TrailerBytes;
    if (size < kLyricsBeginBytes || tagBytes > dataEnd - dataStart) return dataEnd;
    source.Seek(static_cast<int64_t>(dataEnd - tagBytes), CFile::begin);
    if (source.Read(begin, sizeof begin) < sizeof begin || std::memcmp(begin, "LYRICSBEGIN", 11) != 0) return dataEnd;
    return dataEnd - tagBytes;
  }
  if (std::memcmp(end - kLyrics1EndBytes, "LYRICSEND", kLyrics1EndBytes) != 0) return dataEnd;
  // v1 has no size: its begin mark is searched for, the nearest to the end first.
  const uint64_t searched = std::min<uint64_t>(kLyrics1MostBytes, dataEnd - dataStart);
  std::vector<uint8_t> bytes(static_cast<size_t>(searched));
  source.Seek(static_cast<int64_t>(dataEnd - searched), CFile::begin);
  if (source.Read(bytes.data(), bytes.size()) < bytes.size()) return dataEnd;
  for (size_t at = bytes.size() - kLyrics1EndBytes - kLyricsBeginBytes + 1; at-- > 0;) {
    if (std::memcmp(bytes.data() + at, "LYRICSBEGIN", kLyricsBeginBytes) == 0) return dataEnd - searched + at;
  }
  return dataEnd;
}

// Where an APEv2 tag that ends at dataEnd begins, or dataEnd when none does. A tag that would
// begin before dataStart, or whose size is less than its own footer, is no tag.
uint64_t ApeTagStart(CFile& source, uint64_t dataStart, uint64_t dataEnd) {
  if (dataEnd < kApeFooterBytes) return dataEnd;
  uint8_t footer[kApeFooterBytes];
  source.Seek(static_cast<int64_t>(dataEnd - kApeFooterBytes), CFile::begin);
  if (source.Read(footer, sizeof footer) < sizeof footer || std::memcmp(footer, "APETAGEX", 8) != 0) return dataEnd;
  const uint32_t size = LittleEndian32(footer + kApeSizeOffset);
  if (size < kApeFooterBytes) return dataEnd;
  const bool hasHeader = (LittleEndian32(footer + kApeFlagsOffset) & kApeHasHeaderFlag) != 0;
  // 64 bits: a size near 4 GiB must not wrap to a start inside the data.
  const uint64_t tagBytes = uint64_t{size} + (hasHeader ? kApeHeaderBytes : 0);
  if (tagBytes > dataEnd || dataEnd - tagBytes < dataStart) return dataEnd;
  return dataEnd - tagBytes;
}

// The tags between the audio and dataEnd (where the ID3v1 tag begins, or the file's end) are no
// audio: an APEv2 tag and, before an ID3v1 tag only, a Lyrics3 tag, in either order. The data ends
// where the first begins.
void EndDataBeforeTags(CFile& source, uint64_t dataEnd, bool beforeId3v1, StreamLayout& layout) {
  const uint64_t dataStart = layout.dataOffset;
  if (dataEnd < dataStart) return;
  bool apeSeen = false, lyricsSeen = !beforeId3v1;
  for (uint64_t end = dataEnd;;) {
    uint64_t start = end;
    if (!apeSeen && (start = ApeTagStart(source, dataStart, end)) != end) {
      apeSeen = true;
    } else if (!lyricsSeen && (start = Lyrics3Start(source, dataStart, end)) != end) {
      lyricsSeen = true;
    } else {
      break;
    }
    end = start;
    layout.dataLength = static_cast<uint32_t>(end - dataStart);
  }
}

// Whether the "fmt " chunk's payload (size bytes at at) names MPEG audio (0x0050) or MP3 (0x0055),
// also as the subformat of an extensible format. A payload too short to tell is taken for MPEG.
bool IsMpegFormat(CFile& source, uint64_t at, uint32_t size) {
  constexpr uint16_t kMpegFormat = 0x0050, kMp3Format = 0x0055, kExtensibleFormat = 0xFFFE;
  constexpr uint32_t kSubformatAt = 24;
  uint8_t format[kSubformatAt + 2];
  const size_t wanted = std::min<size_t>(sizeof format, size);
  source.Seek(static_cast<int64_t>(at), CFile::begin);
  const size_t got = source.Read(format, wanted);
  if (got < 2) return true;
  uint16_t tag = static_cast<uint16_t>(format[0] | format[1] << 8);
  if (tag == kExtensibleFormat) {
    if (got < sizeof format) return true;
    tag = static_cast<uint16_t>(format[kSubformatAt] | format[kSubformatAt + 1] << 8);
  }
  return tag == kMpegFormat || tag == kMp3Format;
}

}  // namespace

uint32_t LengthOf(const CFile& file) { return ClampTo32Bits(file.GetLength()); }

uint32_t DeclaredDataEnd(const StreamLayout& layout, uint32_t sourceLength) {
  // Summed in 32 bits the end would wrap to before the data, empty it and copy bytes twice.
  const uint64_t declaredEnd = uint64_t{layout.dataOffset} + layout.dataLength;
  return declaredEnd > sourceLength ? sourceLength : static_cast<uint32_t>(declaredEnd);
}

void DataRangeOf(const StreamLayout& layout, uint32_t sourceLength, uint32_t& start, uint32_t& end) {
  end = DeclaredDataEnd(layout, sourceLength);
  start = std::min(layout.dataOffset, end);
}

StreamLayout DetectLayout(CFile& source) {
  StreamLayout layout;
  // Open refuses sources of 4 GiB or more before it gets here.
  const uint32_t length = LengthOf(source);
  layout.dataLength = length;
  uint32_t tagsStart = length;  // where the ID3v1 tag begins, or the end

  if (length >= kId3v1Bytes) {
    uint8_t tag[kId3v1Bytes];
    source.Seek(-static_cast<int64_t>(kId3v1Bytes), CFile::end);
    if (source.Read(tag, sizeof tag) == sizeof tag && std::memcmp(tag, "TAG", 3) == 0) {
      layout.dataLength = length - kId3v1Bytes;
      tagsStart = layout.dataLength;
      layout.title = TagText(tag + kId3v1TitleOffset, kId3v1TextBytes);
      layout.artist = TagText(tag + kId3v1ArtistOffset, kId3v1TextBytes);
      layout.album = TagText(tag + kId3v1AlbumOffset, kId3v1TextBytes);
      layout.year = TagText(tag + kId3v1YearOffset, kId3v1YearBytes);
      layout.comment = TagText(tag + kId3v1CommentOffset, kId3v1TextBytes);
      layout.genre = tag[kId3v1GenreOffset];
    }
  }

  uint8_t magic[4];
  source.Seek(0, CFile::begin);
  const size_t magicBytes = source.Read(magic, sizeof magic);
  if (magicBytes < 3) return layout;

  if (magicBytes == 4 && std::memcmp(magic, "RIFF", 4) == 0) {
    uint8_t riffHeader[12];
    layout.dataOffset = 0;
    source.Seek(0, CFile::begin);
    if (source.Read(riffHeader, sizeof riffHeader) < sizeof riffHeader) return layout;
    layout.dataOffset = 12;
    // Through a buffer: a file of millions of empty chunks is one read per megabyte, not a read
    // and a seek per chunk.
    BufferedReader chunks(source, layout.dataOffset);
    uint64_t formatAt = 0;  // the payload of the "fmt " chunk, when one came before "data"
    uint32_t formatBytes = 0;
    for (;;) {
      const uint8_t* buffered = chunks.Peek(kChunkHeaderBytes);
      if (!buffered) return layout;
      // Every whole header in the buffer is walked here; the reader is asked again only for the
      // next header that is not (or for one past the buffer).
      const size_t available = chunks.Buffered();
      size_t at = 0;
      uint64_t step;
      for (;;) {
        // A run of empty chunks, the worst case of a long walk, in a loop of its own: the next
        // header's place is then a branch ahead, not a sum with the size just read, so the
        // headers are read ahead instead of one after another.
        // All-zero bytes (a sparse file's hole) are empty chunks of identifier 0: eight at a time.
        while (at + kZeroRunBytes + kChunkHeaderBytes <= available && AllZero(buffered + at)) at += kZeroRunBytes;
        while (at + 2 * kChunkHeaderBytes <= available && EmptyChunkOtherThanData(buffered + at)) {
          at += kChunkHeaderBytes;
        }
        const uint8_t* chunk = buffered + at;
        const uint32_t size = LittleEndian32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
          layout.dataLength = size;
          layout.dataOffset = static_cast<uint32_t>(chunks.Position() + at + kChunkHeaderBytes);
          layout.riffData = true;
          if (std::memcmp(riffHeader + 8, "WAVE", 4) == 0 && formatAt != 0) {
            layout.otherRiffFormat = !IsMpegFormat(source, formatAt, formatBytes);
          }
          return layout;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
          formatAt = chunks.Position() + at + kChunkHeaderBytes;
          formatBytes = size;
        } else if (std::memcmp(chunk, "fact", 4) == 0 && size >= 4) {
          layout.factSamplesAt = static_cast<uint32_t>(chunks.Position() + at + kChunkHeaderBytes);
        }
        step = kChunkHeaderBytes + uint64_t{size} + (size & 1);
        if (step + kChunkHeaderBytes > available - at) break;
        at += static_cast<size_t>(step);
      }
      chunks.Skip(at + step);
      layout.dataOffset = static_cast<uint32_t>(chunks.Position());
    }
  }

  if (std::memcmp(magic, "ID3", 3) == 0) {
    uint8_t header[kId3v2HeaderBytes];
    source.Seek(0, CFile::begin);
    if (source.Read(header, sizeof header) < sizeof header) return layout;
    const uint32_t tagSize = Id3v2TagSize(header);
    layout.dataOffset = tagSize + kId3v2HeaderBytes;
    layout.dataLength -= tagSize + kId3v2HeaderBytes;  // wraps when the size reaches past the end
    EndDataBeforeTags(source, tagsStart, tagsStart != length, layout);
    return layout;
  }

  layout.dataOffset = 0;
  EndDataBeforeTags(source, tagsStart, tagsStart != length, layout);
  return layout;
}
