/*
 * Decodes MPEG audio to float samples and collects the middle of each quiet stretch that is long
 * enough. FindSilences feeds the data to libmpg123 chunk by chunk and passes every decoded frame
 * to a SilenceRuns, which measures it in short blocks and appends to the caller's vector. The
 * sample rate has to reach SilenceRuns before any samples do, because block length and elapsed
 * time both come from it.
 */
#include "cli/silence.h"

#include <mpg123.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "framework/file.h"

namespace {

constexpr size_t kFeedBytes = size_t{1} << 20;

// The runs of silent 10 ms blocks, as they come from the decoder.
class SilenceRuns {
 public:
  // threshold is a linear amplitude, not decibels. middles is held by reference, must outlive the
  // object and is only appended to.
  SilenceRuns(float threshold, double minSeconds, std::vector<double>& middles)
      : m_threshold(threshold), m_minSeconds(minSeconds), m_middles(middles) {}

  void SetRate(long rate) {
    if (rate == m_rate) return;
    // A block begun at the old rate is closed while m_rate still holds that rate, so its duration
    // is right. On the first call the block is empty and CloseBlock returns before it divides by a
    // rate of 0.
    CloseBlock();
    m_rate = rate;
    // 44100 Hz gives 441 samples and 11025 Hz gives 110. At least 1, since a block length of 0
    // would never be matched by the count in Add.
    m_blockSamples = rate / 100 > 0 ? rate / 100 : 1;
  }
  // Samples of all channels, interleaved.
  void Add(const float* samples, size_t count, int channels) {
    for (size_t i = 0; i + static_cast<size_t>(channels) <= count; i += static_cast<size_t>(channels)) {
      // The peak is taken over all channels, so one loud channel is enough to make the block not
      // silent.
      for (int c = 0; c < channels; ++c) m_peak = std::max(m_peak, std::fabs(samples[i + static_cast<size_t>(c)]));
      if (++m_inBlock == m_blockSamples) CloseBlock();
    }
  }

 private:
  void CloseBlock() {
    if (m_inBlock == 0) return;
    const double start = m_seconds;
    // Time advances by the samples counted, so blocks cut short or rounded down do not make it
    // drift.
    m_seconds += static_cast<double>(m_inBlock) / static_cast<double>(m_rate);
    const bool silent = m_peak < m_threshold;
    if (silent && !m_inSilence) {
      m_inSilence = true;
      m_silenceStart = start;
      // Exact comparison works: m_seconds is 0.0 only until the first block has been closed.
      m_touchesStart = start == 0.0;
    } else if (!silent && m_inSilence) {
      m_inSilence = false;
      // A silence is judged only when a loud block ends it. Quiet from 10.0 s to 12.0 s with a
      // minimum of 1.0 s gives the middle 11.0. The small allowance keeps rounding in the summed
      // block times from rejecting a silence of exactly the minimum.
      if (!m_touchesStart && start - m_silenceStart >= m_minSeconds - 1e-9) {
        m_middles.push_back((m_silenceStart + start) / 2.0);
      }
    }
    m_peak = 0.0f;
    m_inBlock = 0;
  }
  const float m_threshold;
  const double m_minSeconds;
  std::vector<double>& m_middles;
  long m_rate = 0;
  long m_blockSamples = 1;
  long m_inBlock = 0;
  float m_peak = 0.0f;
  double m_seconds = 0.0;
  bool m_inSilence = false;
  bool m_touchesStart = false;
  double m_silenceStart = 0.0;
};

struct HandleCloser {
  void operator()(mpg123_handle* handle) const {
    mpg123_close(handle);
    mpg123_delete(handle);
  }
};

void ShowProgress(uint64_t done, uint64_t length, int& shown, bool terminal) {
  const int percent = length == 0 ? 100 : static_cast<int>(done * 100 / length);
  // Skips the output while the figure, or off a terminal its tenth, is the one last shown.
  if (terminal ? percent == shown : percent / 10 == shown / 10) return;
  shown = percent;
  // On a terminal one line counts up; elsewhere a line for every tenth.
  std::fprintf(stderr, terminal ? "\rkelvane_tezusdi-cli: split: looking for silences: %3d%%" :
                                  "kelvane_tezusdi-cli: split: looking for silences: %d%%\n",
               terminal ? percent : percent / 10 * 10);
  if (terminal && percent == 100) std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

Outcome FindSilences(CFile& data, uint64_t length, const SilenceSearch& search, std::vector<double>& middles) {
  int status = MPG123_OK;
  std::unique_ptr<mpg123_handle, HandleCloser> handle(mpg123_new(nullptr, &status));
  if (!handle) {
    return Failure(std::string("the decoder cannot start: ") + mpg123_plain_strerror(status));
  }
  mpg123_handle* mh = handle.get();
  // Quiet, and the frames as they are: times count from the first audio frame, as the cuts do.
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  // Bytes that are no frames, however many, are looked past for the next frame, as the cuts do.
  mpg123_param(mh, MPG123_RESYNC_LIMIT, -1, 0.0);
  // Gapless decoding would drop the encoder's padding samples and shift the times against the
  // frames.
  mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
  mpg123_format_none(mh);
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  // Every rate is allowed, but only as float, so nothing is resampled and the cast to float below
  // holds.
  for (size_t i = 0; i < rateCount; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  if (mpg123_open_feed(mh) != MPG123_OK) {
    return Failure(std::string("the decoder cannot start: ") + mpg123_strerror(mh));
  }

  // For example, -48 dBFS becomes 10 to the power -2.4, about 0.004 of full scale.
  SilenceRuns runs(static_cast<float>(std::pow(10.0, search.thresholdDb / 20.0)), search.minSeconds, middles);
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  // Below -9 so that 0% is shown off a terminal too: -10 / 10 is -1, while -1 / 10 would be 0 and
  // count as shown.
  int shown = -10;
  std::vector<unsigned char> chunk(kFeedBytes);
  int channels = 1;
  uint64_t fed = 0;
  bool decodedAny = false;
  data.SeekToBegin();
  for (;;) {
    // Once fed reaches length the request is for 0 bytes, and the empty read ends the loop.
    const size_t got = data.Read(chunk.data(), static_cast<size_t>(std::min<uint64_t>(chunk.size(), length - fed)));
    if (got == 0) break;
    fed += got;
    if (mpg123_feed(mh, chunk.data(), got) != MPG123_OK) {
      return Failure(std::string("cannot decode: ") + mpg123_strerror(mh));
    }
    for (;;) {
      off_t frame = 0;
      unsigned char* audio = nullptr;
      size_t bytes = 0;
      const int result = mpg123_decode_frame(mh, &frame, &audio, &bytes);
      // One chunk holds many frames; they are all taken out before more is fed.
      if (result == MPG123_NEED_MORE) break;
      if (result == MPG123_NEW_FORMAT) {
        long rate = 0;
        int encoding = 0;
        mpg123_getformat(mh, &rate, &channels, &encoding);
        runs.SetRate(rate);
        continue;
      }
      if (result != MPG123_OK) {
        return Failure(std::string("cannot decode: ") + mpg123_strerror(mh));
      }
      decodedAny = true;
      runs.Add(reinterpret_cast<const float*>(audio), bytes / sizeof(float), channels);
    }
    if (search.progress) ShowProgress(fed, length, shown, terminal);
  }
  // A silence still running at the end touches it: no cut.
  if (!decodedAny) {
    return Failure("no audio could be decoded");
  }
  return Outcome();
}
