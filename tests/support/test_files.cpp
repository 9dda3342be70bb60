/*
 * Gives tests private folders, raw file bytes, synthetic MPEG streams and tags, and real MP3s from
 * external encoders. An encoder request turns its arguments into a key, looks for that key in a
 * cache under the build folder, runs the encoder on a miss, and returns the path of a copy in a
 * folder owned by the test process. The synthetic builders work purely in memory on Bytes, and
 * IsSavedWithHeaderFrame compares such byte strings with what a save produced. State shared within
 * a process is the folder counter in TempDir and the folder of private copies; the cache on disk
 * is shared between processes.
 */
#include "support/test_files.h"

#include "framework/file.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/mpeg_frame_header.h"
#include "framework/process.h"
#include "framework/program_dir.h"

// POSIX leaves the declaration of this to the program; RunCommand passes it on, so a child gets
// this process's environment.
extern char** environ;

namespace kt_test {
namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  fs::path base = fs::temp_directory_path();
  std::string name = "kt-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  m_path = (base / name).string();
  // A process that was killed leaves its folder behind, and process ids are reused: without this a
  // test could start with another run's files.
  fs::remove_all(m_path);
  fs::create_directories(m_path);
}

TempDir::~TempDir() {
  // The calls below take an error code instead of throwing, because an exception leaving a
  // destructor would end the whole test run.
  std::error_code ignored;
  // Make anything a test left unwritable removable again.
  for (auto it = fs::recursive_directory_iterator(m_path, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // The iterator enters a folder at the next increment, so the rights must be restored here,
    // before that step, for the folder's contents to be reachable.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  // The walk yields what is inside the folder but not the folder itself, whose own write
  // permission is needed to delete its entries.
  fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(m_path, ignored);
}

ProgramDirScope::ProgramDirScope() { SetWorkingFolderForTesting(m_dir.path()); }
// The body runs before m_dir is destroyed, so the working folder setting is changed before the
// folder it named is deleted.
ProgramDirScope::~ProgramDirScope() { SetWorkingFolderForTesting(std::string()); }

// Looks at one level: a subfolder is listed by its name but not entered. The sort is needed
// because directory iteration has no defined order.
std::vector<std::string> ProgramDirScope::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(m_dir.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
  // One read of the whole length: a byte-by-byte iterator costs the fuzz targets most of their time.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return Bytes();
  // The stream was opened at its end, so the position is the length. A failed query gives -1 and
  // is treated like an empty file below.
  const std::streamoff length = in.tellg();
  if (length <= 0) return Bytes();
  Bytes bytes(static_cast<size_t>(length));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), length);
  // Cuts the buffer to what was really read, so a short read leaves no zero bytes at the end that
  // look like file content.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

bool HoldNewFile(const std::string& path, CFileException* error) {
  CFile file;
  return CreateHeldFile(path, file, error);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link counts as existing even when its target is
  // gone. Folders count too.
  return ::lstat(path.c_str(), &st) == 0;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Slice(const Bytes& bytes, size_t start, size_t end) {
  // The end is clamped first and the start then to that end, so a range outside the bytes or the
  // wrong way round gives an empty result: 12 to 20 of 10 bytes becomes 10 to 10.
  end = std::min(end, bytes.size());
  start = std::min(start, end);
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

uint32_t LittleEndian32At(const Bytes& bytes, size_t at) {
  // The bytes are widened to unsigned before shifting; as plain ints, a top byte of 0x80 or more
  // would be shifted into the sign bit. Bytes 24 08 00 00 (hex) give 0x0824, or 2084.
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

Bytes FrameStream(int frames, size_t frameBytes, Bytes header) {
  // Every frame start is confirmed by sync bits one frame length on (or by the end). A header
  // whose length is one byte off takes the other padding; any other length gets, where a frame of
  // that length would end, a sync with a free-format bit rate: it confirms, and starts no frame.
  const size_t length = header.size() >= 4 ? FrameStartLength(header.data(), 4) : 0;
  Bytes confirmation;
  size_t confirmationAt = 0;
  // A length that is a multiple of frameBytes already ends on a later header: 417 with frames of
  // 139 bytes ends three frames on. A length of 0, from a short header or one that starts no
  // frame, also leaves everything as given.
  if (length != 0 && length % frameBytes != 0) {
    const MpegFrameHeader h = DecodeHeaderBytes(header.data());
    const size_t otherPadding = h.padding_bit ? length - 1 : length + 1;
    if (otherPadding == frameBytes) {
      // Flips the padding bit. The default header announces 417 bytes, so with frameBytes 418 its
      // third byte 0x90 becomes 0x92 and the lengths agree.
      header[2] ^= 0x02;
    } else {
      // The offset inside a frame at which the announced length ends. With 417 announced and
      // frames of 400 bytes it is 17: counted from one frame's start, the end falls on byte 17 of
      // the next.
      confirmationAt = length % frameBytes;
      // The mask keeps the sample rate bits and clears the bit rate index and padding; the second
      // byte is copied so that version and layer match the real headers.
      confirmation = {0xFF, header[1], static_cast<uint8_t>(header[2] & 0x0C)};
      // Where it would overlap a header, the frames stay unconfirmed.
      if (confirmationAt < header.size() || confirmationAt + confirmation.size() > frameBytes) confirmation.clear();
    }
  }
  Bytes out;
  out.reserve(static_cast<size_t>(frames) * frameBytes);
  for (int f = 0; f < frames; ++f) {
    for (size_t i = 0; i < frameBytes; ++i) {
      // The mask keeps the top bit clear, so filler cannot be 0xFF. The step of 7 makes
      // neighbouring frames differ at the same offset (byte 10 is 10 in frame 0 and 17 in frame
      // 1); the pattern repeats after 128 frames.
      uint8_t byte = static_cast<uint8_t>((static_cast<size_t>(f) * 7 + i) & 0x7F);
      if (i < header.size()) {
        byte = header[i];
      } else if (!confirmation.empty() && i >= confirmationAt && i < confirmationAt + confirmation.size()) {
        byte = confirmation[i - confirmationAt];
      }
      out.push_back(byte);
    }
  }
  return out;
}

namespace {
// The length of the header frame at bytes[at], or 0 when none starts there whole.
size_t HeaderFrameBytesAt(const Bytes& bytes, size_t at) {
  if (at + 4 > bytes.size() || bytes[at] != 0xFF) return 0;
  const size_t length = FrameStartLength(bytes.data() + at, 4);
  if (length == 0 || at + length > bytes.size()) return 0;
  // A whole frame that is ordinary audio also gives 0, so a nonzero result means a header frame
  // that lies entirely inside the bytes.
  return HeaderFrameKindOf(bytes.data() + at, length) == HeaderFrameKind::Audio ? 0 : length;
}
}  // namespace

bool IsSavedWithHeaderFrame(const Bytes& saved, const Bytes& head, const Bytes& data, const Bytes& tail) {
  if (saved == Concat({head, data, tail})) return true;
  // The size test comes first: it keeps both comparisons inside saved, stops head and tail from
  // overlapping, and guarantees that the middle is at least as long as the data.
  if (saved.size() < head.size() + tail.size() + data.size() || !std::equal(head.begin(), head.end(), saved.begin()) ||
      !std::equal(tail.rbegin(), tail.rend(), saved.rbegin())) {
    return false;
  }
  const Bytes middle = Slice(saved, head.size(), saved.size() - tail.size());
  if (middle.size() > data.size()) {
    // The surplus must be exactly one header frame, followed by the data unchanged. With 1000
    // bytes of data and a middle of 1417, the first 417 must be a header frame of 417 bytes.
    const size_t added = middle.size() - data.size();
    return std::equal(data.begin(), data.end(), middle.begin() + static_cast<std::ptrdiff_t>(added)) &&
           HeaderFrameBytesAt(middle, 0) == added;
  }
  // Rewritten in place: the bytes that differ lie inside one header frame of the data.
  size_t first = 0;
  while (middle[first] == data[first]) ++first;
  // Neither this scan nor the one before it needs a bound: the lengths are equal here, and
  // identical content has already returned true at the top, so some byte differs.
  size_t last = middle.size() - 1;
  while (middle[last] == data[last]) --last;
  // Searches backwards from the first difference for the frame that holds it, by less than
  // kMaxFrameBytes. The test comes before the decrement, so offset 0 is tried as well and the
  // unsigned index is not used after wrapping.
  for (size_t at = first + 1; at-- > 0 && first - at < kMaxFrameBytes;) {
    const size_t length = HeaderFrameBytesAt(data, at);
    // The nearest header frame decides. For one of 417 bytes at offset 0 the last difference may
    // be at 416 but not at 417, and the rewritten frame must still be a header frame of the same
    // length.
    if (length != 0) return last < at + length && HeaderFrameBytesAt(middle, at) == length;
  }
  return false;
}

int RunCommand(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which outlive the call; the cast is there because
  // posix_spawnp takes non-const pointers, though it does not change the text.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) return -1;
  // A child ended by a signal has no exit status and gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {
// A mono 16-bit signal, deterministic, then silentSeconds of digital silence, as a WAV file.
void WriteToneWav(const std::string& path, int sampleRate, double seconds, Signal signal, double silentSeconds) {
  uint32_t noise = 12345;  // a linear congruential generator: the same bursts every time
  const uint32_t toneSamples = static_cast<uint32_t>(sampleRate * seconds);
  const uint32_t samples = toneSamples + static_cast<uint32_t>(sampleRate * silentSeconds);
  Bytes wav;
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav.push_back(static_cast<uint8_t>(v >> (8 * i))); };
  auto put16 = [&](uint16_t v) { wav.push_back(static_cast<uint8_t>(v)); wav.push_back(static_cast<uint8_t>(v >> 8)); };
  auto tag = [&](const char* t) { wav.insert(wav.end(), t, t + 4); };
  // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the fmt chunk, 8 of the data
  // chunk's header, then 2 per sample. Two seconds at 44100 Hz are 88200 samples, so 176400 data
  // bytes and a size of 176436.
  tag("RIFF"); put32(36 + samples * 2); tag("WAVE");
  tag("fmt "); put32(16); put16(1); put16(1); put32(static_cast<uint32_t>(sampleRate));
  put32(static_cast<uint32_t>(sampleRate) * 2); put16(2); put16(16);
  tag("data"); put32(samples * 2);
  for (uint32_t i = 0; i < samples; ++i) {
    double t = static_cast<double>(i) / sampleRate;
    double value = 8000.0 * std::sin(2.0 * M_PI * 440.0 * t);
    noise = noise * 1664525u + 1013904223u;
    // Counts half seconds from 0 and adds noise in the odd ones: 0 to 0.5 s is plain tone, 0.5 to
    // 1 s has the burst.
    if (signal == Signal::ToneWithNoiseBursts && static_cast<int>(t * 2) % 2 == 1) {
      // The upper 16 bits, centred and halved, lie within ±16384; with the tone's peak of 8000 the
      // sum stays within ±24384 and fits the 16-bit sample.
      value += static_cast<double>(static_cast<int32_t>(noise >> 16) - 32768) * 0.5;
    }
    put16(i < toneSamples ? static_cast<uint16_t>(static_cast<int16_t>(value)) : 0);
  }
  WriteFile(path, wav);
}
}  // namespace

namespace {
// Every open is exclusive, so tests running at the same time must never open one shared file:
// each test process gets its own copy of the cached encoder output.
std::string PrivateCopy(const std::string& cached) {
  // Created at the first request and destroyed at process exit, which removes the copies.
  static TempDir processDir;
  std::string copy = processDir / fs::path(cached).filename().string();
  // Copied once per process: a later request for the same output gets the same file, including
  // whatever a test has done to it since.
  if (!FileExists(copy)) fs::copy_file(cached, copy);
  return copy;
}

// The encoder output named by tool and key, made once under the build folder by make (given a
// temporary path stem) and kept there; this process's own copy of it, or empty when it failed.
std::string CachedEncoderOutput(const std::string& tool, std::string key,
                                const std::function<bool(const std::string& stem)>& make) {
  // Makes the key usable as a file name: "44100_2000_-b_128" becomes "44100_2000__b_128". The cast
  // is needed because isalnum is undefined for negative char values.
  for (char& c : key) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  fs::path cache = fs::path(KT_BIN_DIR).parent_path() / "test-media";
  fs::create_directories(cache);
  std::string mp3 = (cache / (tool + "_" + key + ".mp3")).string();
  // The name is all that identifies an output. After a change to the generated signal or to the
  // fixed encoder arguments, the old file is still served until the cache is emptied or the key
  // changes.
  if (FileExists(mp3)) return PrivateCopy(mp3);
  // Unique temporaries, then a rename: parallel tests may build the same file at once.
  std::string stem = (cache / ("tmp_" + tool + "_" + key + "_" + std::to_string(::getpid()))).string();
  if (!make(stem)) {
    // Drops partial output; as nothing reached the cached name, the next request runs the encoder
    // again.
    std::remove((stem + ".mp3").c_str());
    return std::string();
  }
  // Both names are in one folder, so the rename replaces the target in a single step and a reader
  // sees a complete file, whichever process finishes last.
  std::rename((stem + ".mp3").c_str(), mp3.c_str());
  return PrivateCopy(mp3);
}
}  // namespace

std::string LameMp3(const std::vector<std::string>& lameArgs, int sampleRate, double seconds, Signal signal,
                    double silentSeconds) {
  // Checked before the cache, so the result is empty without lame even when a cached output
  // exists.
  if (!IsStartableProgram("lame")) return std::string();
  std::string key = std::to_string(sampleRate) + "_" + std::to_string(static_cast<int>(seconds * 1000));
  if (signal == Signal::ToneWithNoiseBursts) key += "_bursts";
  // Bursts and silence enter the key when used, so plain requests keep their short names. Times
  // are in whole milliseconds, and lengths that differ by less share one file.
  if (silentSeconds > 0) key += "_silent_" + std::to_string(static_cast<int>(silentSeconds * 1000));
  for (const std::string& a : lameArgs) key += "_" + a;
  return CachedEncoderOutput("lame", key, [&](const std::string& stem) {
    WriteToneWav(stem + ".wav", sampleRate, seconds, signal, silentSeconds);
    std::vector<std::string> argv = {"lame", "--quiet", "--noreplaygain"};
    argv.insert(argv.end(), lameArgs.begin(), lameArgs.end());
    argv.push_back(stem + ".wav");
    argv.push_back(stem + ".mp3");
    int rc = RunCommand(argv);
    std::remove((stem + ".wav").c_str());
    return rc == 0;
  });
}

Bytes LameMp3Bytes(const std::vector<std::string>& lameArgs, int sampleRate, double seconds, Signal signal) {
  const std::string path = LameMp3(lameArgs, sampleRate, seconds, signal);
  return path.empty() ? Bytes() : ReadFile(path);
}

std::string FfmpegMp3(double seconds, const std::vector<std::string>& encoderArgs, int channels,
                      const std::string& container) {
  if (!IsStartableProgram("ffmpeg")) return std::string();
  const std::string duration = std::to_string(seconds);
  std::string key = "sine_" + duration + "_" + std::to_string(channels);
  if (container != "mp3") key += "_" + container;
  for (const std::string& a : encoderArgs) key += "_" + a;
  return CachedEncoderOutput("ffmpeg", key, [&](const std::string& stem) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                     "sine=frequency=440:duration=" + duration, "-ac", std::to_string(channels),
                                     "-c:a", "libmp3lame"};
    // These follow the default codec because ffmpeg lets a later option override an earlier one,
    // which is how a caller picks another codec.
    argv.insert(argv.end(), encoderArgs.begin(), encoderArgs.end());
    // The container is named explicitly since the output's .mp3 ending would otherwise choose it;
    // -y overwrites a leftover temporary instead of refusing.
    argv.insert(argv.end(), {"-f", container, "-y", stem + ".mp3"});
    return RunCommand(argv) == 0;
  });
}

Bytes Id3v1Tag(const std::string& title, const std::string& artist, const std::string& album,
               const std::string& year, const std::string& comment, uint8_t genre) {
  Bytes tag = {'T', 'A', 'G'};
  // Cuts or zero-pads to the width, so the parts add up to 128 bytes for any texts: 3 + 30 + 30 +
  // 30 + 4 + 30 + 1.
  auto field = [&](const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) tag.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
  };
  field(title, 30);
  field(artist, 30);
  field(album, 30);
  field(year, 4);
  field(comment, 30);
  tag.push_back(genre);
  return tag;
}

Bytes Id3v2Tag(uint32_t size, bool withBody) {
  // The size is stored 7 bits to a byte with the top bit clear: 1000 is 7 × 128 + 104 and becomes
  // 00 00 07 68 (hex). Four such bytes hold 28 bits, so size must stay below 2^28.
  Bytes tag = {'I', 'D', '3', 4, 0, 0,
               static_cast<uint8_t>((size >> 21) & 0x7F), static_cast<uint8_t>((size >> 14) & 0x7F),
               static_cast<uint8_t>((size >> 7) & 0x7F), static_cast<uint8_t>(size & 0x7F)};
  if (withBody) {
    for (uint32_t i = 0; i < size; ++i) tag.push_back(static_cast<uint8_t>('a' + i % 26));
  }
  return tag;
}

bool MakeSparseFile(const std::string& path, uint64_t length) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  // Opening for writing has emptied the file, so extending it leaves one hole that reads as zeros.
  const bool ok = ::ftruncate(::fileno(file), static_cast<off_t>(length)) == 0;
  std::fclose(file);
  return ok;
}

}  // namespace kt_test
