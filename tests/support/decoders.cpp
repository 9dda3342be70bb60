/*
 * Runs ffprobe, ffmpeg, mpg123 and Python's mutagen as child processes through RunCaptured and
 * turns their output into numbers, samples or lines of complaint. Stream and frame values pass
 * through Probe, which reads key=value lines, while single lengths pass through SecondsPrinted. No
 * state is kept between calls, so asking twice runs the tool twice. A tool that fails shows up in
 * the result, as -1, an empty container or an error text, and not as an exception.
 */
#include "support/decoders.h"

#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

#include "support/cli_runner.h"

namespace kt_test {

namespace {
// The "key=value" lines ffprobe prints for the entries of the first audio stream (and of its
// frames, when asked for: that decodes them); empty when ffprobe fails.
std::vector<std::pair<std::string, long>> Probe(const std::string& path, const std::string& entries) {
  const CommandOutput probe = RunCaptured({"ffprobe", "-v", "quiet", "-select_streams", "a:0", "-show_entries",
                                           entries, "-of", "default=noprint_wrappers=1", path});
  std::vector<std::pair<std::string, long>> values;
  if (probe.status != 0) return values;
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    const char* value = line.c_str() + equals + 1;
    char* end = nullptr;
    const long number = equals == std::string::npos ? 0 : std::strtol(value, &end, 10);
    // Lines without a number are dropped, not stored as 0: "sample_rate=44100" gives a pair,
    // "bit_rate=N/A" leaves end at value and gives none. Callers then fall back to their own -1.
    if (equals != std::string::npos && end != value) values.emplace_back(line.substr(0, equals), number);
  }
  return values;
}
}  // namespace

long ProbeStream(const std::string& path, const std::string& entry) {
  const auto values = Probe(path, "stream=" + entry);
  return values.empty() ? -1 : values.front().second;
}

ProbedRates ProbeRates(const std::string& path) {
  ProbedRates rates;
  for (const auto& [key, value] : Probe(path, "stream=bit_rate,sample_rate")) {
    if (key == "bit_rate") rates.bitRate = value;
    if (key == "sample_rate") rates.sampleRate = value;
  }
  return rates;
}

std::vector<uint64_t> ProbePackets(const std::string& path, const std::string& entry) {
  const CommandOutput probe = RunCaptured(
      {"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "packet=" + entry, "-of", "csv=p=0", path});
  std::vector<uint64_t> values;
  if (probe.status != 0) return values;
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) values.push_back(std::stoull(line));
  }
  return values;
}

// Adds up the samples of the decoded frames and divides once at the end, so the rate may be
// printed before or after them: 100 frames of 1152 samples at 44100 Hz give 115200 / 44100, about
// 2.61 seconds.
double DecodedSeconds(const std::string& path) {
  long samples = 0, rate = 0;
  for (const auto& [key, value] : Probe(path, "stream=sample_rate:frame=nb_samples")) {
    if (key == "nb_samples") samples += value;
    if (key == "sample_rate") rate = value;
  }
  return samples > 0 && rate > 0 ? static_cast<double>(samples) / static_cast<double>(rate) : -1;
}

DecodedAudio DecodePcm(const std::string& path) {
  DecodedAudio audio;
  const CommandOutput decode = RunCaptured({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-"});
  // Raw s16le output has no header, so the channel count has to come from a separate ffprobe run.
  const long channels = ProbeStream(path, "channels");
  if (decode.status != 0 || channels <= 0) return audio;
  audio.pcm = decode.out;
  audio.channels = static_cast<int>(channels);
  return audio;
}

std::vector<std::string> DecoderComplaints(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream ffmpeg(DecoderErrors(path));
  for (std::string line; std::getline(ffmpeg, line);) {
    if (!line.empty()) lines.push_back("ffmpeg: " + line);
  }
  std::istringstream mpg123(RunCaptured({"mpg123", "-t", path}).err);
  for (std::string line; std::getline(mpg123, line);) {
    // The first letter is left off so that "Warning" and "warning" both match. The break keeps a
    // line holding two of the words from being listed twice.
    for (const char* word : {"arning", "rror", "rankenstein", "llegal", "Note"}) {
      if (line.find(word) != std::string::npos) {
        lines.push_back("mpg123: " + line);
        break;
      }
    }
  }
  return lines;
}

namespace {
double SecondsPrinted(const CommandOutput& run) {
  if (run.status != 0) return -1;
  char* end = nullptr;
  const double seconds = std::strtod(run.out.c_str(), &end);
  // strtod leaves end at the start when it finds no number, which keeps output such as "N/A" from
  // passing as a length of 0.
  return end == run.out.c_str() ? -1 : seconds;
}
}  // namespace

double AnnouncedSeconds(const std::string& path) {
  return SecondsPrinted(
      RunCaptured({"ffprobe", "-v", "quiet", "-show_entries", "format=duration", "-of", "csv=p=0", path}));
}

double MutagenSeconds(const std::string& path) {
  // The system's interpreter, where the distribution's mutagen is installed.
  return SecondsPrinted(RunCaptured({"/usr/bin/python3", "-c",
                                     "import sys, mutagen.mp3\nprint(mutagen.mp3.MP3(sys.argv[1]).info.length)", path}));
}

std::string DecoderErrors(const std::string& path) {
  const CommandOutput decode = RunCaptured({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
  // A failure without any message gets a text of its own, because callers take an empty string to
  // mean a clean decode.
  if (decode.status != 0 && decode.err.empty()) return "ffmpeg exited with " + std::to_string(decode.status);
  return decode.err;
}

}  // namespace kt_test
