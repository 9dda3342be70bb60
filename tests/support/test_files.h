// Helpers shared by the tests: private working folders, file bytes, synthetic and real streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CFileException;

namespace kt_test {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it on
// destruction. Unique per process and per object, so parallel tests never share one.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
 private:
  std::string m_path;
};

// Points the working folder at a fresh folder for the lifetime of the object.
class ProgramDirScope {
 public:
  ProgramDirScope();
  ~ProgramDirScope();
  const std::string& path() const { return m_dir.path(); }  // without trailing '/'
  std::string operator/(const std::string& name) const { return m_dir / name; }
  // Names of the files in the folder, sorted.
  std::vector<std::string> Entries() const;
 private:
  TempDir m_dir;
};

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);  // empty when missing
bool FileExists(const std::string& path);
// Makes path new and holds it as a working file of this run does (written nothing; the hold stays).
bool HoldNewFile(const std::string& path, CFileException* error = nullptr);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Slice(const Bytes& bytes, size_t start, size_t end);
// The little-endian 32-bit number at bytes[at] (RIFF sizes); at + 4 must lie inside.
uint32_t LittleEndian32At(const Bytes& bytes, size_t at);

// A synthetic frame stream: `frames` frames of `frameBytes` bytes each, every frame starting with
// the four header bytes and filled with bytes that never form a sync (0x00 … 0x7F pattern). Each
// frame start is a frame start by the check of the sync search: when the header's frame length is
// not frameBytes, its padding bit is changed where that makes it so, and otherwise each frame holds,
// at the header's length from some frame start, the first 3 bytes of a free-format header (when
// they fit between the headers: the frames stay unconfirmed otherwise).
Bytes FrameStream(int frames, size_t frameBytes, Bytes header = {0xFF, 0xFB, 0x90, 0x64});

// Whether saved is head + data + tail as a save writes them: byte for byte, but for at most the
// header frame (Xing, Info, VBRI) it makes tell the truth: the data's first one rewritten in place,
// or one put in front of the data.
bool IsSavedWithHeaderFrame(const Bytes& saved, const Bytes& head, const Bytes& data, const Bytes& tail);

// Runs a command (argument list, no shell); returns its exit status, or -1 when it could not run.
int RunCommand(const std::vector<std::string>& argv);

// What the encoders are given: a plain tone (which a VBR encoder codes at an almost constant rate),
// or the tone with bursts of noise every other half second, whose frames' rates vary widely.
enum class Signal { Tone, ToneWithNoiseBursts };

// A real MP3 made with lame from a deterministic signal: lameArgs are extra encoder arguments
// (e.g. {"-b", "128"} or {"-V", "2"}); seconds of audio at sampleRate Hz. Cached by arguments
// under the build folder; returns the path of this test process's own copy of it (opens are
// exclusive, so parallel tests must not share one file), or empty when lame is missing.
// signal is the tone, or the tone with bursts of noise; silentSeconds of digital silence follow it.
std::string LameMp3(const std::vector<std::string>& lameArgs, int sampleRate = 44100, double seconds = 2.0,
                    Signal signal = Signal::Tone, double silentSeconds = 0.0);

// LameMp3's bytes; empty when lame is missing.
Bytes LameMp3Bytes(const std::vector<std::string>& lameArgs, int sampleRate = 44100, double seconds = 2.0,
                   Signal signal = Signal::Tone);

// A real MP3 written by ffmpeg (libmp3lame, its own ID3v2 tag and header frame) from a 440 Hz
// sine of the given seconds: encoderArgs e.g. {"-q:a", "4"}, or another codec ({"-c:a",
// "pcm_s16le"}); channels 1 or 2; container the muxer ("mp3", or "wav" for a RIFF WAVE file).
// Cached and copied as LameMp3's are (named .mp3 whatever the container); empty when ffmpeg is
// missing.
std::string FfmpegMp3(double seconds = 3.0, const std::vector<std::string>& encoderArgs = {"-b:a", "128k"},
                      int channels = 1, const std::string& container = "mp3");

// A 128-byte ID3v1 tag: "TAG", the texts cut or zero-padded to their widths, and the genre.
Bytes Id3v1Tag(const std::string& title, const std::string& artist, const std::string& album,
               const std::string& year, const std::string& comment, uint8_t genre);

// An ID3v2 header announcing a tag of `size` bytes after it (sync-safe), followed by size
// filler bytes that never form a frame sync. Only the header when withBody is false.
Bytes Id3v2Tag(uint32_t size, bool withBody = true);

// Makes path a sparse file of length bytes (no disk used); false when the system refuses.
bool MakeSparseFile(const std::string& path, uint64_t length);

}  // namespace kt_test
