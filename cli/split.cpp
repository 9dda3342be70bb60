// kelvane_tezusdi-cli split FILE --at T1,T2,...: cuts a recording into tracks at frame starts, each
// saved as the editor saves (a new file that replaces the target only once whole), with the
// source's tags and a header frame that tells the truth about the track.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "cli/cue_sheet.h"
#include "cli/silence.h"
#include "cli/track_tags.h"
#include "engine/mpeg_work_file.h"
#include "engine/source_lease.h"
#include "engine/track_cuts.h"
#include "framework/file.h"
#include "framework/path.h"
#include "framework/replace_file.h"

namespace {

constexpr char kProgram[] = "kelvane_tezusdi-cli";
// A silence search of this much data or more tells how far it is: it decodes everything.
constexpr uint32_t kProgressBytes = 32u << 20;

int Usage() {
  std::fputs(
      "usage: kelvane_tezusdi-cli split FILE --at T1,T2,... [--out PATTERN] [--dry-run] [--force]\n"
      "       kelvane_tezusdi-cli split FILE --cue CUE [--out PATTERN] [--dry-run] [--force]\n"
      "       kelvane_tezusdi-cli split FILE --silence [--min-silence S] [--threshold DB] [--out PATTERN] ...\n"
      "times: [[H:]M:]S[.fff]; pattern: %n number, %t title, %a performer, %0Nn padded (default NAME-%02n.mp3)\n",
      stderr);
  return 2;
}

int ArgumentError(const std::string& text) {
  std::fprintf(stderr, "%s: split: %s\n", kProgram, text.c_str());
  return 2;
}

struct Options {
  std::string file;
  std::string times;  // the --at list as given
  std::string cuePath;
  bool silence = false;
  SilenceSearch search;
  std::string pattern;
  bool dryRun = false;
  bool force = false;
};

// Digits only, at least one; value gets them as a number.
bool ParseDigits(const std::string& text, double& value) {
  if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stod(text);
  return true;
}

// [[H:]M:]S[.fff]: seconds after a minute, and minutes after an hour, are below 60.
std::optional<double> ParseTime(const std::string& text) {
  std::vector<std::string> fields;
  size_t from = 0;
  for (size_t colon; (colon = text.find(':', from)) != std::string::npos; from = colon + 1) {
    fields.push_back(text.substr(from, colon - from));
  }
  fields.push_back(text.substr(from));
  if (fields.size() > 3) return std::nullopt;
  std::string& last = fields.back();
  double fraction = 0.0;
  const size_t dot = last.find('.');
  if (dot != std::string::npos) {
    const std::string digits = last.substr(dot + 1);
    double whole = 0.0;
    if (!ParseDigits(digits, whole)) return std::nullopt;
    fraction = whole / std::pow(10.0, static_cast<double>(digits.size()));
    last.resize(dot);
  }
  double seconds = 0.0;
  for (size_t i = 0; i < fields.size(); ++i) {
    double value = 0.0;
    if (!ParseDigits(fields[i], value)) return std::nullopt;
    if (i > 0 && value >= 60.0) return std::nullopt;
    seconds = seconds * 60.0 + value;
  }
  return seconds + fraction;
}

// The entries of a comma-separated list, empty ones included.
std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> texts;
  size_t from = 0;
  for (size_t comma; (comma = list.find(',', from)) != std::string::npos; from = comma + 1) {
    texts.push_back(list.substr(from, comma - from));
  }
  texts.push_back(list.substr(from));
  return texts;
}

// The --at list: times in ascending order, each after the one before. Does not raise.
Result<std::vector<double>> ParseTimes(const std::string& list) {
  std::vector<double> times;
  for (const std::string& text : SplitList(list)) {
    const std::optional<double> time = ParseTime(text);
    if (!time) return Failure("--at: \"" + text + "\" is not a time ([[H:]M:]S[.fff])");
    if (!times.empty() && *time <= times.back()) {
      return Failure("--at: the times must ascend: " + text + " does not come after the time before it");
    }
    times.push_back(*time);
  }
  return times;
}

// A time as [H:]M:SS.mmm.
std::string TimeText(double seconds) {
  const auto ms = static_cast<unsigned long long>(std::llround(seconds * 1000.0));
  const unsigned long long h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, f = ms % 1000;
  char text[64];
  if (h > 0) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%03llu", h, m, s, f);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu.%03llu", m, s, f);
  }
  return text;
}

// A text put into a file name: no folder separator, NUL or control character, and never a name
// that is the folder itself or the one above.
std::string NamePart(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || byte < 0x20 || byte == 0x7F) c = '_';
  }
  if (out == "." || out == "..") out.assign(out.size(), '_');
  return out;
}

struct NameFields {
  unsigned number = 0;
  std::string title;
  std::string performer;
};

// The pattern with its fields filled in: %n, %t, %a, each as %Nx or %0Nx at least N wide
// (padded with zeros, or spaces without the 0, on the left); %% is a percent sign. Does not raise.
Result<std::string> ExpandPattern(const std::string& pattern, const NameFields& fields) {
  std::string name;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      name += pattern[i];
      continue;
    }
    size_t at = i + 1;
    const bool zeros = at < pattern.size() && pattern[at] == '0';
    if (zeros) ++at;
    size_t width = 0;
    while (at < pattern.size() && pattern[at] >= '0' && pattern[at] <= '9' && width < 1000) {
      width = width * 10 + static_cast<size_t>(pattern[at++] - '0');
    }
    if (at >= pattern.size()) return Failure("--out: the pattern ends in an unfinished %");
    std::string value;
    switch (pattern[at]) {
      case 'n': value = std::to_string(fields.number); break;
      case 't': value = NamePart(fields.title); break;
      case 'a': value = NamePart(fields.performer); break;
      case '%': value = "%"; break;
      default:
        return Failure(std::string("--out: %") + pattern[at] + " is no field (%n, %t, %a, %%)");
    }
    if (value.size() < width) value.insert(0, width - value.size(), zeros ? '0' : ' ');
    name += value;
    i = at;
  }
  return name;
}

// The longest file name the folder holds.
size_t NameLimitIn(const std::string& folder) {
  return std::min<size_t>(255, CFile::GetNameLimit(folder.empty() ? "." : folder));
}

// At most bytes of text's start, in whole UTF-8 characters, so that what stays is still text.
std::string PrefixOfWholeCharacters(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  size_t keep = bytes;
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  return text.substr(0, keep);
}

// A file name longer than the folder holds loses bytes before its extension.
// The source's name without its extension, for the default pattern.
std::string NameWithoutExtension(const std::string& path) {
  const std::string name = FileNameOf(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string ShortenedName(const std::string& path) {
  const std::string folder = FolderOf(path);
  std::string name = FileNameOf(path);
  const size_t limit = NameLimitIn(folder);
  if (name.size() <= limit) return path;
  std::string extension = name.substr(NameWithoutExtension(path).size());
  if (extension.size() >= limit) extension.clear();
  const std::string stem = name.substr(0, name.size() - extension.size());
  return folder + PrefixOfWholeCharacters(stem, limit - extension.size()) + extension;
}

// text in a pattern, standing for itself.
std::string PatternText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

// NAME-%02n.mp3 beside the source: the source's folder and name as they are, the name cut where
// the whole would not fit, so that every track keeps its number.
std::string DefaultPattern(const std::string& source, size_t trackCount) {
  const std::string folder = FolderOf(source);
  const size_t marks = 1 + std::max<size_t>(2, std::to_string(trackCount).size()) + 4;  // "-", number, ".mp3"
  const size_t limit = NameLimitIn(folder);
  const std::string stem = PrefixOfWholeCharacters(NameWithoutExtension(source), limit > marks ? limit - marks : 0);
  return PatternText(folder) + PatternText(stem) + "-%02n.mp3";
}

struct Track {
  uint32_t start = 0;  // data offsets
  uint32_t end = 0;
  uint64_t firstFrame = 0;  // audio frames before its first
  uint64_t frames = 0;
  std::string path;
  TrackNames names;
};

// label: the option the times come from; timeTexts: each time as the user knows it.
std::string CutProblemText(const TrackCuts& cuts, const std::string& label, const std::vector<std::string>& timeTexts) {
  const std::string time = label + ": " + (cuts.problemTime < timeTexts.size() ? timeTexts[cuts.problemTime] : std::string());
  switch (cuts.problem) {
    case TrackCuts::Problem::None:
      break;
    case TrackCuts::Problem::NoAudio:
      return "no audio frame to cut";  // the file's fault, not the times'
    case TrackCuts::Problem::AtStart:
      return time + " is at the start of the audio: the track before it would be empty";
    case TrackCuts::Problem::PastEnd:
      return time + " is past the end of the audio (" + TimeText(cuts.SecondsAt(cuts.audioFrames)) + ")";
    case TrackCuts::Problem::SameFrame:
      return time + " falls on the frame of the time before it: the track between would be empty";
  }
  return std::string();
}

bool LeavesATrackEmpty(TrackCuts::Problem problem) {
  return problem == TrackCuts::Problem::AtStart || problem == TrackCuts::Problem::SameFrame ||
         problem == TrackCuts::Problem::PastEnd;
}

// The times whose frames start a track that holds a frame: after the first frame, after the frame
// of the time kept before, and (where the cuts found one past it) before the end.
void KeepCutsOfWholeTracks(const TrackCuts& cuts, std::vector<double>& times) {
  std::vector<double> kept;
  uint64_t last = 0;
  for (double time : times) {
    const uint64_t frame = cuts.NearestFrame(time);
    if (frame <= last || (cuts.problem == TrackCuts::Problem::PastEnd && frame >= cuts.audioFrames)) continue;
    kept.push_back(time);
    last = frame;
  }
  times = std::move(kept);
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Names that a split must not write: the source itself, by whatever name, and (without force) a
// file that is there already. Does not raise.
Outcome CheckTargets(const std::vector<Track>& tracks, const std::string& source, bool force) {
  struct stat sourceStat {};
  const bool haveSource = ::stat(source.c_str(), &sourceStat) == 0;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const std::string& path = tracks[i].path;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    struct stat followed {};
    if (haveSource && ::stat(path.c_str(), &followed) == 0 && SameFile(followed, sourceStat)) {
      return Failure(path + " is the file being split", path);
    }
    if (!force) return Failure(path + " exists (--force replaces it)", path);
  }
  return Outcome();
}

void PrintTrack(size_t number, const Track& track, const TrackCuts& cuts) {
  std::printf("%zu\t%s\t%s\t%u\t", number, TimeText(cuts.SecondsAt(track.firstFrame)).c_str(),
              TimeText(cuts.SecondsAt(track.firstFrame + track.frames)).c_str(), track.end - track.start);
  std::fwrite(track.path.data(), 1, track.path.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Raises CFileException when the file does not open or a read fails.
std::string ReadWholeFile(CMpegWorkFile& work, const std::string& path) {
  CFile file;
  if (Failure failure; !work.OpenForRead(file, path, &failure)) throw CFileException(path, EIO, failure.Reason());
  std::string bytes(static_cast<size_t>(file.GetLength()), '\0');
  bytes.resize(file.Read(bytes.data(), bytes.size()));
  return bytes;
}

int Fail(const std::string& text) {
  std::fprintf(stderr, "%s: split: %s\n", kProgram, text.c_str());
  return 1;
}

// Saves each track as the editor's save does: the data made the track's range, written with its
// tags into a new file that replaces the target once whole.
int SaveTracks(CMpegWorkFile& work, CFile& data, const std::vector<Track>& tracks, const TrackCuts& cuts, bool force) {
  TrackTags tags(ReadWholeFile(work, work.m_headPath), ReadWholeFile(work, work.m_tailPath));
  for (size_t i = 0; i < tracks.size(); ++i) {
    const Track& track = tracks[i];
    const std::string which = "track " + std::to_string(i + 1) + " (" + track.path + ")";
    SourceLease::ServePendingBreaks();  // a lease break that came meanwhile is served first
    if (TerminationSignal()) return 1;
    try {
      work.ReplaceData(data.PiecesOf(track.start, track.end));
      const auto lengthMs = static_cast<uint64_t>(std::llround(cuts.SecondsAt(track.frames) * 1000.0));
      const CMpegWorkFile::Tags trackTags =
          tags.ForTrack(static_cast<unsigned>(i + 1), static_cast<unsigned>(tracks.size()), lengthMs, track.names);
      // Without --force a file that came at the name since the check is not replaced.
      const Outcome saved = ReplaceFile(track.path, [&](CFile& file) { return work.Save(file, &trackTags); }, force);
      if (!saved) return Fail(which + ": " + saved.Why().Reason());
    } catch (const CFileException& error) {
      return Fail(which + ": " + error.GetReason());
    }
    PrintTrack(i + 1, track, cuts);
  }
  return 0;
}

// The cut times and the tracks' names of the sheet at path. Does not raise.
Outcome ReadCueTimes(const std::string& path, std::vector<double>& times, std::vector<std::string>& timeTexts,
                     std::vector<TrackNames>& names) {
  std::string text;
  CFileException readError;
  if (!CFile::ReadSmallFile(path, text, &readError)) {
    return Failure("--cue: cannot read " + path + ": " + readError.GetReason(), path);
  }
  CueSheet sheet;
  if (Outcome parsed = ParseCueSheet(text, sheet); !parsed) {
    return Failure("--cue: " + path + ": " + parsed.Why().Reason(), path);
  }
  for (size_t i = 0; i < sheet.tracks.size(); ++i) {
    const CueTrack& track = sheet.tracks[i];
    // The sheet's performer stands for a track's own where it names none.
    names.push_back({track.title, track.performer.empty() ? sheet.performer : track.performer, sheet.title,
                     sheet.performer});
    // The first track starts with the audio, whatever its INDEX 01: every byte is in a track.
    if (i == 0) continue;
    if (track.start <= sheet.tracks[i - 1].start) {
      return Failure("--cue: " + path + ": track " + std::to_string(i + 1) + " starts before the end of the track before it",
                     path);
    }
    times.push_back(static_cast<double>(track.start) / 75.0);
    timeTexts.push_back("track " + std::to_string(i + 1) + " (INDEX 01 " + CueTimeText(track.start) + ")");
  }
  return Outcome();
}

int Split(const Options& options) {
  std::vector<double> times;
  std::vector<std::string> timeTexts;
  std::vector<TrackNames> names;
  std::string label = "--at";
  if (!options.cuePath.empty()) {
    label = "--cue: " + options.cuePath;
    if (Outcome read = ReadCueTimes(options.cuePath, times, timeTexts, names); !read) {
      return ArgumentError(read.Why().Reason());
    }
  } else if (!options.silence) {
    Result<std::vector<double>> parsed = ParseTimes(options.times);
    if (!parsed) return ArgumentError(parsed.Why().Reason());
    times = std::move(parsed.Value());
    timeTexts = SplitList(options.times);
  }

  CMpegWorkFile work;
  if (Failure failure; !work.Open(options.file, &failure)) {
    return Fail("cannot open " + options.file + ": " + failure.Reason());
  }
  // The analysis reads the whole data (the silence search decodes it): a break that comes meanwhile
  // is served between its reads, not after it.
  const LeaseWatch watchLease;
  CFile data;
  if (Failure failure; !work.OpenDataFile(data, &failure)) return Fail(failure.Reason());
  const uint32_t length = LengthOf(data);
  TrackCuts cuts;
  try {
    if (work.m_sampleRate == 0) {
      // The editor found no first frame: what in the data looks like one (as PCM samples can) is
      // no audio to cut.
      cuts.problem = TrackCuts::Problem::NoAudio;
    } else if (options.silence) {
      label = "--silence";
      SilenceSearch search = options.search;
      search.progress = length >= kProgressBytes;
      if (Outcome found = FindSilences(data, length, search, times); !found) {
        return Fail(options.file + ": " + found.Why().Reason());
      }
    }
    if (cuts.problem == TrackCuts::Problem::None && !(options.silence && times.empty())) {
      cuts = FindTrackCuts(data, length, times, work.m_vbr);
    }
    // A silence whose middle would leave a track empty makes no cut: the times are the silences',
    // not the user's.
    while (options.silence && !times.empty() && LeavesATrackEmpty(cuts.problem)) {
      KeepCutsOfWholeTracks(cuts, times);
      cuts = times.empty() ? TrackCuts() : FindTrackCuts(data, length, times, work.m_vbr);
    }
    if (options.silence && cuts.problem == TrackCuts::Problem::None) {
      if (times.empty()) {
        char text[160];
        std::snprintf(text, sizeof text, "found no silence of %g s or more below %g dBFS between the audio's start and end",
                      options.search.minSeconds, options.search.thresholdDb);
        return Fail(options.file + ": " + text + ": nothing to split");
      }
      for (double time : times) timeTexts.push_back("the silence at " + TimeText(time));
    }
  } catch (const CFileException& failure) {
    return Fail(options.file + ": " + failure.GetReason());
  }
  if (cuts.problem == TrackCuts::Problem::NoAudio) return Fail(options.file + ": " + CutProblemText(cuts, label, {}));
  if (cuts.problem != TrackCuts::Problem::None) return ArgumentError(CutProblemText(cuts, label, timeTexts));

  std::vector<Track> tracks(times.size() + 1);
  const std::string pattern = options.pattern.empty() ? DefaultPattern(options.file, tracks.size()) : options.pattern;
  for (size_t i = 0; i < tracks.size(); ++i) {
    Track& track = tracks[i];
    track.start = i == 0 ? 0 : cuts.offsets[i - 1];
    track.end = i < cuts.offsets.size() ? cuts.offsets[i] : length;
    track.firstFrame = i == 0 ? 0 : cuts.framesBefore[i - 1];
    track.frames = (i < cuts.framesBefore.size() ? cuts.framesBefore[i] : cuts.audioFrames) - track.firstFrame;
    if (i < names.size()) track.names = names[i];
    const Result<std::string> expanded =
        ExpandPattern(pattern, {static_cast<unsigned>(i + 1), track.names.title, track.names.performer});
    if (!expanded) return ArgumentError(expanded.Why().Reason());
    const std::string& name = expanded.Value();
    if (name.empty() || name.back() == '/') return ArgumentError("--out: the pattern names no file");
    track.path = ShortenedName(AbsolutePath(name));
  }
  for (size_t i = 0; i < tracks.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (tracks[j].path == tracks[i].path) {
        return ArgumentError("tracks " + std::to_string(j + 1) + " and " + std::to_string(i + 1) + " would both be " +
                             tracks[i].path + " (put %n in --out)");
      }
    }
  }
  if (Outcome allowed = CheckTargets(tracks, options.file, options.force); !allowed) return Fail(allowed.Why().Reason());
  if (options.dryRun) {
    for (size_t i = 0; i < tracks.size(); ++i) PrintTrack(i + 1, tracks[i], cuts);
    return 0;
  }
  try {
    return SaveTracks(work, data, tracks, cuts, options.force);
  } catch (const CFileException& failure) {
    return Fail(failure.GetReason());
  }
}

}  // namespace

int RunSplit(int argc, char** argv) {
  Options options;
  bool haveTimes = false;
  std::string minSilence, threshold;
  for (int i = 0; i < argc; ++i) {
    const std::string argument = argv[i];
    auto value = [&](const char* name, std::string& into) {
      const std::string prefix = std::string(name) + "=";
      if (argument.compare(0, prefix.size(), prefix) == 0) {
        into = argument.substr(prefix.size());
        return true;
      }
      if (argument != name) return false;
      if (i + 1 >= argc) throw std::string(name) + " needs a value";
      into = argv[++i];
      return true;
    };
    try {
      if (value("--at", options.times)) {
        haveTimes = true;
      } else if (value("--cue", options.cuePath)) {
        if (options.cuePath.empty()) return ArgumentError("--cue needs a file");
      } else if (argument == "--silence") {
        options.silence = true;
      } else if (value("--min-silence", minSilence) || value("--threshold", threshold)) {
      } else if (value("--out", options.pattern)) {
        if (options.pattern.empty()) return ArgumentError("--out: the pattern is empty");
      } else if (argument == "--dry-run") {
        options.dryRun = true;
      } else if (argument == "--force") {
        options.force = true;
      } else if (argument.size() > 1 && argument[0] == '-') {
        return ArgumentError(argument + ": no such option");
      } else if (options.file.empty() && !argument.empty()) {
        options.file = AbsolutePath(argument);
      } else {
        return Usage();
      }
    } catch (const std::string& text) {
      return ArgumentError(text);
    }
  }
  if (options.file.empty()) return Usage();
  if (int{haveTimes} + int{!options.cuePath.empty()} + int{options.silence} != 1) {
    return ArgumentError("give one of --at, --cue and --silence");
  }
  if (!options.silence && (!minSilence.empty() || !threshold.empty())) {
    return ArgumentError("--min-silence and --threshold go with --silence");
  }
  // Plain decimals: seconds above 0, a level at or below full scale.
  if (!minSilence.empty()) {
    const std::optional<double> seconds = ParseTime(minSilence);
    if (!seconds || *seconds <= 0.0 || minSilence.find(':') != std::string::npos) {
      return ArgumentError("--min-silence: \"" + minSilence + "\" is no number of seconds above 0");
    }
    options.search.minSeconds = *seconds;
  }
  if (!threshold.empty()) {
    const bool negative = threshold[0] == '-';
    const std::optional<double> level = ParseTime(negative ? threshold.substr(1) : threshold);
    if (!level || threshold.find(':') != std::string::npos || (!negative && *level != 0.0)) {
      return ArgumentError("--threshold: \"" + threshold + "\" is no level in dBFS (0 or below, e.g. -48)");
    }
    options.search.thresholdDb = negative ? -*level : 0.0;
  }
  return Split(options);
}
