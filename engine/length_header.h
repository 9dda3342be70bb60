// The length header an encoder puts in a stream's first frame (Xing or Info, with or without the
// LAME extension, or VBRI): reading it, and making it tell the truth about the stream it heads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class CFile;

// CRC-16/ARC (polynomial 0x8005 reflected, initial value 0), continued from crc.
uint16_t Crc16Arc(const uint8_t* bytes, size_t count, uint16_t crc = 0);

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
// size of them. Kind None when it holds none, or when a field it announces lies past size.
LengthHeader ReadLengthHeader(const uint8_t* frame, size_t size);

// What the stream a header frame heads holds: the header frame itself and everything after it.
struct HeadedStream {
  uint32_t frames = 0;     // audio frames; header frames are not counted
  uint32_t bytes = 0;      // the stream's length, header frame included
  uint16_t musicCrc = 0;   // CRC-16/ARC of the bytes after the header frame
  bool keepsSourceStart = false;  // its first audio frame is the source's first, byte for byte
  bool keepsSourceEnd = false;    // its last audio frame is the source's last
  // Offset from the header frame's start of audio frame SeekTableFrame(i, frames), for each i.
  std::array<uint32_t, kSeekTableEntries> seekTableOffsets{};
};

// The audio frame whose offset seek table entry i gives: floor(i × frames / 100).
uint32_t SeekTableFrame(size_t entry, uint32_t frames);

// Makes the header frame (size bytes from its first header byte) describe stream. Returns false
// and leaves every byte as it was when it already holds the values it would get (the seek table
// is not compared); otherwise rewrites every field it has, the tag CRC last. Its size never changes.
bool RewriteLengthHeader(uint8_t* frame, size_t size, const HeadedStream& stream);

// What a save needs to know of the source's data, read at Open.
struct SourceFrames {
  std::vector<uint8_t> headerFrame;  // the header frame the data began with; empty when none
  // The first and last audio frames, read only when the header frame has a LAME extension: only
  // its encoder delay and padding depend on them.
  std::vector<uint8_t> firstAudioFrame;
  std::vector<uint8_t> lastAudioFrame;
};
// Reads them from the data (length bytes of file, from its start).
SourceFrames ReadSourceFrames(CFile& data, uint32_t length);

// The header frame a save writes in the data's place, and where.
struct SavedHeaderFrame {
  uint32_t at = 0;             // the data offset it goes to
  uint32_t replacedBytes = 0;  // the data bytes it takes the place of: 0 for a copy put in front
  std::vector<uint8_t> bytes;  // empty: the data is saved as it is
};

// The header frame that makes the saved stream tell the truth: the data's own first frame when
// that is a header frame, else a copy of the source's header frame when the data's first frame is
// of its kind (an edit cut it away), rewritten for the stream it then heads. Empty when the data
// has neither, or when its own header frame already tells the truth.
SavedHeaderFrame PlanSavedHeaderFrame(CFile& data, uint32_t length, const SourceFrames& source);

// Appends the data (from its start) to target with the planned header frame in its place.
void CopyDataWithHeaderFrame(CFile& target, CFile& data, const SavedHeaderFrame& plan);

// A Xing frame as encoders put before VBR audio, for a stream whose first audio frame has the
// header bytes audioHeader: its version, layer, sampling rate and channel mode, no CRC, the
// smallest bit rate whose frame holds the "Xing" tag with the frames, bytes and seek table
// fields (all zero until a save rewrites them), no LAME extension. Empty for a layer other than III.
std::vector<uint8_t> MakeXingFrame(const uint8_t audioHeader[4]);
