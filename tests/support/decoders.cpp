#include "support/decoders.h"

#include <cstdlib>
#include <sstream>

#include "support/cli_runner.h"

namespace kt_test {

long ProbeStream(const std::string& path, const std::string& entry) {
  const CommandOutput probe = RunCaptured({"ffprobe", "-v", "quiet", "-select_streams", "a:0", "-show_entries",
                                           "stream=" + entry, "-of", "default=noprint_wrappers=1:nokey=1", path});
  if (probe.status != 0) return -1;
  std::istringstream in(probe.out);
  long value = -1;
  in >> value;
  return value;
}

double DecodedSeconds(const std::string& path) {
  const CommandOutput probe = RunCaptured({"ffprobe", "-v", "quiet", "-select_streams", "a:0", "-show_entries",
                                           "stream=sample_rate:frame=nb_samples", "-of", "default=noprint_wrappers=1",
                                           path});
  if (probe.status != 0) return -1;
  std::istringstream lines(probe.out);
  long samples = 0, rate = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const long value = std::atol(line.c_str() + equals + 1);
    if (key == "nb_samples") samples += value;
    if (key == "sample_rate") rate = value;
  }
  return samples > 0 && rate > 0 ? static_cast<double>(samples) / static_cast<double>(rate) : -1;
}

std::string DecoderErrors(const std::string& path) {
  const CommandOutput decode = RunCaptured({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
  if (decode.status != 0 && decode.err.empty()) return "ffmpeg exited with " + std::to_string(decode.status);
  return decode.err;
}

}  // namespace kt_test
