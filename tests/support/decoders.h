// What the standard decoders make of an MPEG audio file (ffprobe and ffmpeg, when installed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kt_test {

// ffprobe's value of one entry ("bit_rate", "sample_rate") of the first audio stream, or -1.
long ProbeStream(const std::string& path, const std::string& entry);

// The bit rate and sampling rate ffprobe gives the first audio stream, in one run; -1 for either
// it does not give.
struct ProbedRates {
  long bitRate = -1, sampleRate = -1;
};
ProbedRates ProbeRates(const std::string& path);

// ffprobe's value of one entry ("pos", "size") of each packet (audio frame) of the first audio
// stream, in file order; empty when ffprobe fails.
std::vector<uint64_t> ProbePackets(const std::string& path, const std::string& entry);

// The seconds of audio ffprobe decodes from the file, frame by frame (not the length a header
// announces); -1 when it decodes nothing.
double DecodedSeconds(const std::string& path);

// The length ffprobe announces for the file (its format's duration, as a player shows it, from a
// header frame or the sizes it reads), in seconds; -1 when it gives none.
double AnnouncedSeconds(const std::string& path);

// The length mutagen gives an MPEG audio file (what tag editors and players built on it show), in
// seconds; -1 when mutagen is missing or reads no MPEG audio there.
double MutagenSeconds(const std::string& path);

// What ffmpeg reports while decoding the whole file: empty when it reads cleanly.
std::string DecoderErrors(const std::string& path);

// The file decoded by ffmpeg (which honours a LAME extension's delay and padding) as 16-bit
// samples, channels interleaved; empty when it decodes nothing.
struct DecodedAudio {
  std::string pcm;
  int channels = 0;
  size_t Samples() const { return channels > 0 ? pcm.size() / (2 * static_cast<size_t>(channels)) : 0; }
};
DecodedAudio DecodePcm(const std::string& path);

// Every line of complaint the two decoders give about the file: ffmpeg's error lines and mpg123's
// warnings and notes (a "Frankenstein" stream, a header that lies), one entry a line.
std::vector<std::string> DecoderComplaints(const std::string& path);

}  // namespace kt_test
