// The length header an encoder puts in a stream's first frame (Xing or Info, with or without the
// LAME extension, or VBRI): reading it, and making it tell the truth about the stream it heads.
// What reads a file raises CFileException on read errors; the rest does not raise.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "engine/crc16_arc.h"
#include "engine/mpeg_frame_header.h"

class CFile;

// The Xing seek table's entry count.
constexpr size_t kSeekTableEntries = 100;

// The fields a header frame has. Only those marked present are in the frame.
struct LengthHeader {
  enum class Kind { None, Xing, Vbri };
  Kind kind = Kind::None;
  uint32_t tagOffset = 0;  // of "Xing", "Info" or "VBRI", from the frame's first byte
  bool hasFrames = false;
  bool hasBytes = false;
  bool hasSeekTable = false;
  bool hasLame = false;  // the LAME extension, 120 bytes after a Xing tag with all four fields
  uint32_t frames = 0;
  uint32_t bytes = 0;
  std::array<uint8_t, kSeekTableEntries> seekTable{};
  uint32_t encoderDelay = 0;
  uint32_t encoderPadding = 0;
  uint32_t musicLength = 0;
  uint16_t musicCrc = 0;
  uint16_t tagCrc = 0;
};

// Reads the length header of one frame: frame holds its bytes from the first header byte on,
// size of them. Kind None when it holds none, or when a field it announces lies past size. Does
// not raise.
LengthHeader ReadLengthHeader(const uint8_t* frame, size_t size);

// What the stream a header frame heads holds: the header frame itself and everything after it.
struct HeadedStream {
  uint32_t frames = 0;     // audio frames; header frames are not counted
  uint32_t bytes = 0;      // the stream's length, header frame included
  uint16_t musicCrc = 0;   // CRC-16/ARC of the bytes after the header frame
  // What the LAME extension says: the delay before its first audio frame, the padding after its last.
  uint32_t encoderDelay = 0;
  uint32_t encoderPadding = 0;
  // Offset from the header frame's start of audio frame SeekTableFrame(i, frames), for each i.
  std::array<uint32_t, kSeekTableEntries> seekTableOffsets{};
};

// The audio frame whose offset seek table entry i gives: floor(i × frames / 100). Does not raise.
uint32_t SeekTableFrame(size_t entry, uint32_t frames);

// Makes the header frame (size bytes from its first header byte) describe stream. Returns false
// and leaves every byte as it was when it already holds the values it would get (the seek table
// is not compared); otherwise rewrites every field it has, the tag CRC last. Its size never changes.
// Does not raise.
bool RewriteLengthHeader(uint8_t* frame, size_t size, const HeadedStream& stream);

// What a save needs to know of a stream whose audio frames the data may hold (the source's data,
// an imported file's audio): its header frame, and what its ends bring to a stream they end.
struct SourceFrames {
  std::vector<uint8_t> headerFrame;  // the header frame the stream began with; empty when none
  // The offsets of its first audio frame (none: kNoAudioFrame) and, only where the header frame
  // has a LAME extension (only the delay and padding depend on it), of its last one.
  static constexpr uint64_t kNoAudioFrame = ~uint64_t{0};
  uint64_t firstAudioFrame = kNoAudioFrame;
  uint64_t lastAudioFrame = kNoAudioFrame;
  uint32_t lastAudioFrameBytes = 0;
  // The LAME extension's encoder delay and padding; 0 without one.
  uint32_t encoderDelay = 0;
  uint32_t encoderPadding = 0;
};
// Reads them from a stream (length bytes of file, from its start) whose first frame starts at
// firstFrame. Raises CFileException on read errors.
SourceFrames ReadSourceFrames(CFile& data, uint32_t firstFrame, uint32_t length);

// The encoder delay a saved stream's first audio frame brings (the delay of the file whose own
// first audio frame it is) and the padding its last brings (that of the file whose own last one it
// is), by the frame's data offset and bytes; 0 where a function is empty. Only the one who knows
// where the data's bytes came from can tell: equal bytes say nothing.
struct StreamEnds {
  std::function<uint32_t(uint64_t offset, uint32_t bytes)> delayOfFirst;
  std::function<uint32_t(uint64_t offset, uint32_t bytes)> paddingOfLast;
};

// The header frame a save writes in the data's place, and where.
struct SavedHeaderFrame {
  uint32_t at = 0;             // the data offset it goes to
  uint32_t replacedBytes = 0;  // the data bytes it takes the place of: 0 for a copy put in front
  std::vector<uint8_t> bytes;  // empty: the data is saved as it is
  // The header frames inside the stream (data offset, bytes), in data order: left out, as only a
  // stream's first frame may be one (decoders take another for a new stream, or for silence).
  std::vector<std::pair<uint64_t, uint32_t>> leftOut;
};

// Appends the data (length bytes of data from its start) to target with the header frame that
// makes the saved stream tell the truth, in one pass over the data: the walk, the music CRC and
// the copy share each byte read, and the header frame, whose fields the walk gives, is written
// again at its place once they are known. The header frame is the data's own first frame when that
// is a header frame, else the first of headerFrames (the source's, say, which an edit cut away)
// that can head the data's first audio frame, put in front; rewritten for the stream it then
// heads, its delay and padding those that ends tells. The plan it wrote is empty when the data has
// neither, or when its own header frame already told the truth (the data is then saved as it is);
// with a header frame written, the header frames inside the stream are left out. audioFrames, when
// given, receives the count of the data's audio frames of kind (a header frame is none), and the
// data is walked for it even where no header frame is written. Raises CFileException on read and
// write errors.
SavedHeaderFrame WriteDataWithHeaderFrame(CFile& target, CFile& data, uint32_t length,
                                          const std::vector<std::vector<uint8_t>>& headerFrames,
                                          const StreamEnds& ends, const StreamKind& kind, uint64_t* audioFrames);

// A Xing frame as encoders put before VBR audio, for a stream whose first audio frame has the
// header bytes audioHeader: its version, layer, sampling rate and channel mode, no CRC, the
// smallest bit rate whose frame holds the "Xing" tag with the frames, bytes and seek table
// fields (all zero until a save rewrites them), no LAME extension. Empty for a layer other than III.
// Does not raise.
std::vector<uint8_t> MakeXingFrame(const uint8_t audioHeader[4]);
