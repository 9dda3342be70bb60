#include "engine/track_cuts.h"

#include <cmath>

#include "engine/frame_walk.h"
#include "framework/file.h"

namespace {

// Every cut by walking all frames; frame indexes are the cuts' (already checked to be ascending).
void WalkToCuts(CFile& data, uint32_t length, const std::vector<uint64_t>& indexes, TrackCuts& cuts) {
  cuts.offsets.assign(indexes.size(), 0);
  FrameWalk walk(data, 0, length);
  WalkedFrame frame;
  uint64_t count = 0;
  size_t next = 0;
  while (walk.Next(frame)) {
    if (frame.kind != HeaderFrameKind::Audio) continue;
    while (next < indexes.size() && indexes[next] == count) cuts.offsets[next++] = static_cast<uint32_t>(frame.offset);
    ++count;
  }
  cuts.audioFrames = count;
}

// The frame start where the frame length puts frame index, when there is one of the first
// frame's rate within half a frame of that place: else the rate varies after all, or something
// else lies between, and only a walk can tell.
bool FrameWhereTheLengthSays(CFile& data, uint32_t length, uint64_t firstAudio, double frameBytes,
                             uint32_t bitrateIndex, uint64_t index, uint32_t& offset) {
  const double place = static_cast<double>(firstAudio) + static_cast<double>(index) * frameBytes;
  const double from = std::max(static_cast<double>(firstAudio), place - frameBytes / 2.0);
  WalkedFrame frame;
  if (from >= static_cast<double>(length) || !FirstAudioFrame(data, static_cast<uint64_t>(from), length, frame)) {
    return false;
  }
  if (frame.Header().bitrate_index != static_cast<int32_t>(bitrateIndex)) return false;
  if (std::fabs(static_cast<double>(frame.offset) - place) > frameBytes / 2.0 + 1.0) return false;
  offset = static_cast<uint32_t>(frame.offset);
  return true;
}

// Cuts where the frame length puts them; false when a cut, or the last frame, is not where it
// says.
bool CutByFrameLength(CFile& data, uint32_t length, const WalkedFrame& first, double frameBytes,
                      const std::vector<uint64_t>& indexes, TrackCuts& cuts) {
  const double audioBytes = static_cast<double>(length - first.offset);
  cuts.audioFrames = static_cast<uint64_t>(std::ceil(audioBytes / frameBytes - 0.5));
  const auto bitrateIndex = static_cast<uint32_t>(first.Header().bitrate_index);
  uint32_t offset = 0;
  if (cuts.audioFrames == 0 ||
      !FrameWhereTheLengthSays(data, length, first.offset, frameBytes, bitrateIndex, cuts.audioFrames - 1, offset)) {
    return false;
  }
  cuts.offsets.assign(indexes.size(), 0);
  for (size_t i = 0; i < indexes.size(); ++i) {
    if (indexes[i] >= cuts.audioFrames) return true;  // past the end: told by the count
    if (!FrameWhereTheLengthSays(data, length, first.offset, frameBytes, bitrateIndex, indexes[i], cuts.offsets[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

uint64_t TrackCuts::NearestFrame(double seconds) const {
  if (samplesPerFrame == 0) return 0;
  const double frames = seconds * static_cast<double>(sampleRate) / static_cast<double>(samplesPerFrame);
  if (frames <= 0.0) return 0;
  if (!(frames < 0x1p63)) return kBeyondEveryEnd;  // no conversion holds it
  return static_cast<uint64_t>(std::floor(frames + 0.5));
}

double TrackCuts::SecondsAt(uint64_t index) const {
  if (sampleRate == 0) return 0.0;
  return static_cast<double>(index) * static_cast<double>(samplesPerFrame) / static_cast<double>(sampleRate);
}

TrackCuts FindTrackCuts(CFile& data, uint32_t length, const std::vector<double>& seconds, bool vbr) {
  TrackCuts cuts;
  WalkedFrame first;
  if (!FirstAudioFrame(data, 0, length, first)) {
    cuts.problem = TrackCuts::Problem::NoAudio;
    return cuts;
  }
  const MpegFrameHeader header = first.Header();
  cuts.samplesPerFrame = SamplesPerFrameOf(header);
  cuts.sampleRate = SampleRateOf(header);
  if (cuts.samplesPerFrame == 0 || cuts.sampleRate == 0) {
    cuts.problem = TrackCuts::Problem::NoAudio;
    return cuts;
  }
  std::vector<uint64_t> indexes;
  for (size_t i = 0; i < seconds.size(); ++i) {
    indexes.push_back(cuts.NearestFrame(seconds[i]));
    if (indexes[i] == 0) {
      cuts.problem = TrackCuts::Problem::AtStart;
      cuts.problemTime = i;
      return cuts;
    }
    // Times past every end are told as such below, not as sharing a frame.
    if (i > 0 && indexes[i] <= indexes[i - 1] && indexes[i] != TrackCuts::kBeyondEveryEnd) {
      cuts.problem = TrackCuts::Problem::SameFrame;
      cuts.problemTime = i;
      return cuts;
    }
  }
  // Bytes per frame at a constant rate, padding spread over the frames as the encoder spreads it.
  const double frameBytes = static_cast<double>(cuts.samplesPerFrame) / 8.0 * BitrateOf(header) * 1000.0 /
                            static_cast<double>(cuts.sampleRate);
  if (vbr || frameBytes <= 0.0 || !CutByFrameLength(data, length, first, frameBytes, indexes, cuts)) {
    WalkToCuts(data, length, indexes, cuts);
  }
  for (size_t i = 0; i < indexes.size(); ++i) {
    if (indexes[i] >= cuts.audioFrames) {
      cuts.problem = TrackCuts::Problem::PastEnd;
      cuts.problemTime = i;
      return cuts;
    }
  }
  cuts.framesBefore = indexes;
  return cuts;
}
