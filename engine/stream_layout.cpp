#include "engine/stream_layout.h"

#include <cstring>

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
constexpr uint32_t kId3v2HeaderBytes = 10;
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

// An APEv2 tag that ends at dataEnd (where the ID3v1 tag begins, or the file's end) is no audio:
// the data ends where it begins. A tag that would begin before the data, or whose size is less than
// its own footer, is no tag and is left in the data.
void EndDataBeforeApeTag(CFile& source, uint64_t dataEnd, StreamLayout& layout) {
  if (dataEnd < kApeFooterBytes) return;
  uint8_t footer[kApeFooterBytes];
  source.Seek(static_cast<int64_t>(dataEnd - kApeFooterBytes), CFile::begin);
  if (source.Read(footer, sizeof footer) < sizeof footer || std::memcmp(footer, "APETAGEX", 8) != 0) return;
  const uint32_t size = LittleEndian32(footer + kApeSizeOffset);
  if (size < kApeFooterBytes) return;
  const bool hasHeader = (LittleEndian32(footer + kApeFlagsOffset) & kApeHasHeaderFlag) != 0;
  // 64 bits: a size near 4 GiB must not wrap to a start inside the data.
  const uint64_t tagBytes = uint64_t{size} + (hasHeader ? kApeHeaderBytes : 0);
  if (tagBytes > dataEnd || dataEnd - tagBytes < layout.dataOffset) return;
  layout.dataLength = static_cast<uint32_t>(dataEnd - tagBytes - layout.dataOffset);
}

}  // namespace

StreamLayout DetectLayout(CFile& source) {
  StreamLayout layout;
  const uint64_t fullLength = source.GetLength();
  // Positions are 32-bit; Open refuses larger sources before it gets here.
  const uint32_t length = fullLength > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(fullLength);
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
          return layout;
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
    const uint32_t tagSize = uint32_t{header[6] & 0x7Fu} << 21 | uint32_t{header[7] & 0x7Fu} << 14 |
                             uint32_t{header[8] & 0x7Fu} << 7 | uint32_t{header[9] & 0x7Fu};
    layout.dataOffset = tagSize + kId3v2HeaderBytes;
    layout.dataLength -= tagSize + kId3v2HeaderBytes;  // wraps when the size reaches past the end
    EndDataBeforeApeTag(source, tagsStart, layout);
    return layout;
  }

  layout.dataOffset = 0;
  EndDataBeforeApeTag(source, tagsStart, layout);
  return layout;
}
