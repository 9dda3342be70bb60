#include "engine/length_header.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/frame_walk.h"
#include "engine/mpeg_frame_header.h"
#include "framework/file.h"
#include "framework/long_work.h"

namespace {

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

// The encoder names readers take a LAME extension from.
bool IsLameEncoderString(const uint8_t* at) {
  return std::memcmp(at, "LAME", 4) == 0 || std::memcmp(at, "Lavf", 4) == 0 || std::memcmp(at, "Lavc", 4) == 0;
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
  if (size < kVbriTagOffset + kVbriFramesAt + 4) return header;
  header.kind = LengthHeader::Kind::Vbri;
  header.tagOffset = kVbriTagOffset;
  header.hasFrames = true;
  header.hasBytes = true;
  header.bytes = ReadBigEndian32(frame + kVbriTagOffset + kVbriBytesAt);
  header.frames = ReadBigEndian32(frame + kVbriTagOffset + kVbriFramesAt);
  return header;
}

std::vector<uint8_t> ReadBytesAt(CFile& file, uint64_t offset, uint32_t count) {
  std::vector<uint8_t> bytes(count);
  file.Seek(static_cast<int64_t>(offset), CFile::begin);
  bytes.resize(file.Read(bytes.data(), count));
  return bytes;
}

bool IsAudio(const WalkedFrame& frame) { return frame.kind == HeaderFrameKind::Audio; }

// A copy of the source's header frame may head data whose first audio frame is of its kind:
// version, layer, sampling rate and mono alike (joint and plain stereo vary frame by frame).
bool CanHead(const std::vector<uint8_t>& headerFrame, const MpegFrameHeader& audio) {
  const MpegFrameHeader header = DecodeHeaderBytes(headerFrame.data());
  return header.ID == audio.ID && header.mpeg25 == audio.mpeg25 && header.layer == audio.layer &&
         header.sampling_frequency == audio.sampling_frequency && (header.mode == kMonoMode) == (audio.mode == kMonoMode);
}

// Where every audio frame of a walk lies, kept in little memory: the data offset of every
// stride-th frame, the stride doubling whenever the list is full. Any frame's offset is then one
// short walk from the nearest kept one.
class AudioFrameOffsets {
 public:
  void Add(uint32_t index, uint32_t offset) {
    if (index % m_stride != 0) return;
    if (m_offsets.size() == kKept) {
      for (size_t i = 0; i < kKept / 2; ++i) m_offsets[i] = m_offsets[2 * i];
      m_offsets.resize(kKept / 2);
      m_stride *= 2;
      if (index % m_stride != 0) return;
    }
    m_offsets.push_back(offset);
  }
  // The data offset of audio frame index (one that was added); end is the end of the data.
  uint32_t OffsetOf(uint32_t index, CFile& data, uint32_t end) const {
    const size_t kept = std::min<size_t>(index / m_stride, m_offsets.size() - 1);
    uint32_t steps = index - static_cast<uint32_t>(kept) * m_stride;
    if (steps == 0) return m_offsets[kept];
    // The walk from a kept frame to the next kept one checks the same bytes as the walk that kept
    // them when it reads no further than the next one's probe: a stride's bytes, not the data's.
    const uint64_t until = kept + 1 < m_offsets.size() ? uint64_t{m_offsets[kept + 1]} + kFrameStartProbeBytes : end;
    FrameWalk walk(data, m_offsets[kept], std::min<uint64_t>(until, end));
    WalkedFrame frame;
    while (walk.Next(frame)) {
      if (IsAudio(frame) && steps-- == 0) return static_cast<uint32_t>(frame.offset);
    }
    return m_offsets[kept];  // unreachable while the data stays as walked
  }

 private:
  static constexpr size_t kKept = size_t{1} << 14;
  std::vector<uint32_t> m_offsets;
  uint32_t m_stride = 1;
};

}  // namespace

LengthHeader ReadLengthHeader(const uint8_t* frame, size_t size) {
  switch (HeaderFrameKindOf(frame, size)) {
    case HeaderFrameKind::Xing:
    case HeaderFrameKind::Info:
      return ReadXing(frame, size, XingTagOffsetOf(frame));
    case HeaderFrameKind::Vbri:
      return ReadVbri(frame, size);
    case HeaderFrameKind::Audio:
      break;
  }
  return LengthHeader();
}

uint32_t SeekTableFrame(size_t entry, uint32_t frames) {
  return static_cast<uint32_t>(uint64_t{entry} * frames / kSeekTableEntries);
}

bool RewriteLengthHeader(uint8_t* frame, size_t size, const HeadedStream& stream) {
  const LengthHeader old = ReadLengthHeader(frame, size);
  if (old.kind == LengthHeader::Kind::None) return false;
  const uint32_t delay = stream.encoderDelay;
  const uint32_t padding = stream.encoderPadding;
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

SourceFrames ReadSourceFrames(CFile& data, uint32_t firstFrame, uint32_t length) {
  SourceFrames source;
  FrameWalk walk(data, firstFrame, length);
  WalkedFrame frame;
  if (!walk.Next(frame)) return source;
  LengthHeader header;
  if (!IsAudio(frame)) {
    if (frame.bytes == frame.length) {
      std::vector<uint8_t> headerFrame = ReadBytesAt(data, frame.offset, frame.length);
      header = ReadLengthHeader(headerFrame.data(), headerFrame.size());
      if (header.kind != LengthHeader::Kind::None) source.headerFrame = std::move(headerFrame);
    }
    while (walk.Next(frame) && !IsAudio(frame)) {
    }
    if (!IsAudio(frame)) return source;  // no audio frame at all
  }
  source.firstAudioFrame = frame.offset;
  if (!header.hasLame) return source;
  source.encoderDelay = header.encoderDelay;
  source.encoderPadding = header.encoderPadding;
  // Only the padding depends on the last one.
  const WalkedFrame last = LastAudioFrame(data, frame, length);
  source.lastAudioFrame = last.offset;
  source.lastAudioFrameBytes = last.bytes;
  return source;
}

namespace {

// Where the saved stream's header frame comes from, chosen by the data's first frame: the data's
// own when that is a header frame, else the first of headerFrames that can head it. false when
// none can (the data is then saved as it is).
struct ChosenHeaderFrame {
  SavedHeaderFrame plan;
  uint64_t streamBytes = 0;  // the saved stream's length before the frames left out
  uint64_t musicStart = 0;   // the data offset the music CRC begins at
  LengthHeader old;
};
bool ChooseHeaderFrame(CFile& data, uint32_t length, const WalkedFrame& first,
                       const std::vector<std::vector<uint8_t>>& headerFrames, ChosenHeaderFrame& chosen) {
  SavedHeaderFrame& plan = chosen.plan;
  if (!IsAudio(first)) {
    if (first.bytes < first.length) return false;  // cut short: no field can be trusted
    plan.at = static_cast<uint32_t>(first.offset);
    plan.replacedBytes = first.length;
    plan.bytes = ReadBytesAt(data, first.offset, first.length);
    chosen.streamBytes = length - first.offset;
    chosen.musicStart = first.offset + first.length;
    chosen.old = ReadLengthHeader(plan.bytes.data(), plan.bytes.size());
    return chosen.old.kind != LengthHeader::Kind::None;
  }
  for (const std::vector<uint8_t>& headerFrame : headerFrames) {
    if (headerFrame.empty() || !CanHead(headerFrame, first.Header())) continue;
    // Its lengths and offsets are 32-bit fields.
    const uint64_t streamBytes = uint64_t{length} + headerFrame.size();
    if (streamBytes > std::numeric_limits<uint32_t>::max()) continue;
    const LengthHeader old = ReadLengthHeader(headerFrame.data(), headerFrame.size());
    if (old.kind == LengthHeader::Kind::None) continue;
    plan.bytes = headerFrame;
    chosen.streamBytes = streamBytes;
    chosen.old = old;
    return true;
  }
  return false;
}

// Writes count bytes to target, reporting them as copied.
void WritePassed(CFile& target, const uint8_t* bytes, size_t count) {
  if (count == 0) return;
  target.Write(bytes, count);
  ReportCopied(count);
}

}  // namespace


SavedHeaderFrame WriteDataWithHeaderFrame(CFile& target, CFile& data, uint32_t length,
                                          const std::vector<std::vector<uint8_t>>& headerFrames,
                                          const StreamEnds& ends, const StreamKind& kind, uint64_t* audioFrames) {
  if (audioFrames) *audioFrames = 0;
  const uint64_t targetStart = target.Seek(0, CFile::current);
  auto copyAsItIs = [&] {
    data.SeekToBegin();
    target.CopyFrom(data, data.GetLength());
  };
  FrameWalk walk(data, 0, length);
  WalkedFrame frame;
  if (!walk.Next(frame)) {
    copyAsItIs();
    return SavedHeaderFrame();
  }
  ChosenHeaderFrame chosen;
  const bool heads = ChooseHeaderFrame(data, length, frame, headerFrames, chosen);
  // Nothing to learn from the walk but the frames a caller counts.
  if (!heads && !audioFrames) {
    copyAsItIs();
    return SavedHeaderFrame();
  }
  SavedHeaderFrame& plan = chosen.plan;
  const LengthHeader& old = chosen.old;
  const bool inFront = heads && plan.replacedBytes == 0;
  target.ReserveBlocks(length + (inFront ? plan.bytes.size() : 0));
  if (inFront) WritePassed(target, plan.bytes.data(), plan.bytes.size());

  // Stream offsets are data offsets less this (a copy in front of the data shifts them by its size).
  const int64_t dataToStream = !heads ? 0 : inFront ? -static_cast<int64_t>(plan.bytes.size()) : static_cast<int64_t>(plan.at);
  HeadedStream stream;
  AudioFrameOffsets offsets;
  WalkedFrame first, last;
  uint32_t frames = 0;
  // The bytes left out before each header frame left out, and in all.
  std::vector<uint64_t> leftOutBefore;
  uint64_t leftOutBytes = 0;
  // The bytes the walk leaves behind: written but for the frames left out, the music CRC taken
  // over those from the music's start on. A left-out frame is known before its bytes pass.
  size_t nextLeftOut = 0;
  const bool crc = heads && old.hasLame;
  walk.PassBytesTo([&](uint64_t offset, const uint8_t* bytes, size_t count) {
    const uint64_t end = offset + count;
    while (offset < end) {
      uint64_t keptEnd = end;
      if (nextLeftOut < plan.leftOut.size()) {
        const auto& [outAt, outBytes] = plan.leftOut[nextLeftOut];
        if (outAt <= offset) {
          offset = std::min(end, std::max(offset, outAt + outBytes));
          if (outAt + outBytes <= end) ++nextLeftOut;
          continue;
        }
        keptEnd = std::min(end, outAt);
      }
      const uint8_t* kept = bytes + (count - (end - offset));
      const size_t keptCount = static_cast<size_t>(keptEnd - offset);
      WritePassed(target, kept, keptCount);
      if (crc && keptEnd > chosen.musicStart) {
        const uint64_t from = std::max(offset, chosen.musicStart);
        stream.musicCrc = Crc16Arc(kept + (from - offset), static_cast<size_t>(keptEnd - from), stream.musicCrc);
      }
      offset = keptEnd;
    }
  });
  bool pendingAudio = inFront;  // the frame already walked is the stream's first audio frame
  if (!heads && IsAudio(frame)) pendingAudio = true;
  while (pendingAudio || walk.Next(frame)) {
    pendingAudio = false;
    if (!IsAudio(frame)) {
      // Only a stream's first frame may be a header frame (decoders take another for a new
      // stream, or for silence): those inside it are left out where one is written.
      if (heads) {
        plan.leftOut.emplace_back(frame.offset, frame.bytes);
        leftOutBefore.push_back(leftOutBytes);
        leftOutBytes += frame.bytes;
      }
      continue;
    }
    if (audioFrames && AgreesWith(frame.headerBytes, kind)) ++*audioFrames;
    if (frames == 0) first = frame;
    last = frame;
    offsets.Add(frames, static_cast<uint32_t>(frame.offset));
    ++frames;
  }
  if (!heads) return SavedHeaderFrame();
  stream.frames = frames;
  stream.bytes = static_cast<uint32_t>(chosen.streamBytes - leftOutBytes);
  if (old.hasSeekTable && frames > 0) {
    for (size_t i = 0; i < kSeekTableEntries; ++i) {
      const int64_t dataOffset = offsets.OffsetOf(SeekTableFrame(i, frames), data, length);
      // An audio frame lies after as many left-out frames as start before it.
      const auto after = std::upper_bound(plan.leftOut.begin(), plan.leftOut.end(), static_cast<uint64_t>(dataOffset),
                                          [](uint64_t at, const auto& out) { return at < out.first; });
      const size_t passed = static_cast<size_t>(after - plan.leftOut.begin());
      const uint64_t skipped = passed == 0 ? 0 : leftOutBefore[passed - 1] + plan.leftOut[passed - 1].second;
      stream.seekTableOffsets[i] = static_cast<uint32_t>(dataOffset - dataToStream - static_cast<int64_t>(skipped));
    }
  }
  if (old.hasLame) {
    if (frames > 0 && ends.delayOfFirst) stream.encoderDelay = ends.delayOfFirst(first.offset, first.bytes);
    if (frames > 0 && ends.paddingOfLast) stream.encoderPadding = ends.paddingOfLast(last.offset, last.bytes);
  }
  const bool rewritten = RewriteLengthHeader(plan.bytes.data(), plan.bytes.size(), stream);
  if (rewritten) {
    const uint64_t end = target.Seek(0, CFile::current);
    target.Seek(static_cast<int64_t>(targetStart + plan.at), CFile::begin);
    target.Write(plan.bytes.data(), plan.bytes.size());
    target.Seek(static_cast<int64_t>(end), CFile::begin);
  }
  // The data's own header frame, true already, is saved as it is.
  if (!rewritten && plan.replacedBytes != 0 && plan.leftOut.empty()) return SavedHeaderFrame();
  return plan;
}

std::vector<uint8_t> MakeXingFrame(const uint8_t audioHeader[4]) {
  constexpr uint8_t kLayerIIIBits = 0x02, kNoCrcBit = 0x01;
  if ((audioHeader[1] & 0x06) != kLayerIIIBits) return {};
  uint8_t header[4] = {kSyncByte, static_cast<uint8_t>((audioHeader[1] & 0xFE) | kNoCrcBit),
                       static_cast<uint8_t>(audioHeader[2] & 0x0C), static_cast<uint8_t>(audioHeader[3] & 0xC0)};
  const uint32_t fieldsEnd = XingTagOffsetOf(header) + kXingFieldsAt + 4 + 4 + kSeekTableEntries;
  for (uint8_t index = 1; index < 15; ++index) {
    header[2] = static_cast<uint8_t>(index << 4 | (audioHeader[2] & 0x0C));
    const uint32_t length = FrameLengthOf(DecodeHeaderBytes(header));
    if (length < fieldsEnd) continue;
    std::vector<uint8_t> frame(length);
    std::memcpy(frame.data(), header, sizeof header);
    const uint32_t tag = XingTagOffsetOf(header);
    std::memcpy(frame.data() + tag, "Xing", 4);
    WriteBigEndian32(frame.data() + tag + kXingFlagsAt, kXingFramesFlag | kXingBytesFlag | kXingSeekTableFlag);
    return frame;
  }
  return {};
}
