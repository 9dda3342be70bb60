#include "engine/piece_frames.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "framework/file.h"
#include "framework/signal_route.h"

namespace {

AudioFrameTotals Less(const AudioFrameTotals& a, const AudioFrameTotals& b) {
  return {a.frames - b.frames, a.bytes - b.bytes};
}

}  // namespace

bool PieceFrameCounts::IsFrameStart(const Walked& walked, uint64_t offset, AudioFrameTotals& before) {
  if (offset < walked.start || offset + kFrameStartProbeBytes > walked.end) return false;
  // Where the walk began it is, frame start or not.
  if (offset == walked.start) {
    before = AudioFrameTotals();
    return true;
  }
  const auto after = std::upper_bound(walked.kept.begin(), walked.kept.end(), offset,
                                      [](uint64_t at, const Kept& kept) { return at < kept.offset; });
  if (after == walked.kept.begin()) return false;
  const Kept& from = *(after - 1);
  before = from.before;
  if (from.offset == offset) return true;
  const std::shared_ptr<CFileOrigin> origin = walked.origin.lock();
  if (!origin) return false;
  // The file's own bytes up to a probe's after offset: every check before offset reads what the
  // walk that kept from read.
  const uint64_t length = offset + kFrameStartProbeBytes - walked.start;
  CFile file;
  CFileException error;
  if (!file.OpenPieces(CFilePieces{{origin, walked.start, length}}, origin->GetFilePath(), &error)) throw error;
  FrameWalk walk(file, from.offset - walked.start, length, walked.kind);
  WalkedFrame frame;
  while (walk.Next(frame) && frame.offset + walked.start <= offset) {
    if (frame.offset + walked.start == offset) return true;
    if (frame.kind != HeaderFrameKind::Audio) continue;
    ++before.frames;
    before.bytes += frame.bytes;
  }
  return false;
}

void PieceFrameCounts::Keep(Walked walked) {
  // A later walk from the same start of the same file replaces what an earlier one kept.
  std::erase_if(m_walked, [&](const Walked& old) { return old.file == walked.file && old.start == walked.start; });
  m_walked.push_back(std::move(walked));
}

bool PieceFrameCounts::WalkInParts(CFile& view, const std::shared_ptr<const FilePieceTable>& shared, size_t index,
                                   uint64_t position, const StreamKind& kind, Walked& walked) const {
  const FilePieceTable& table = *shared;
  const CFilePiece& piece = table.pieces[index];
  const uint64_t pieceStart = table.ends[index] - piece.length, pieceEnd = table.ends[index];
  const uint64_t dataEnd = table.ends.back();
  auto inFile = [&](uint64_t at) { return piece.start + (at - pieceStart); };
  const uint64_t fileEnd = piece.start + piece.length;
  const size_t parts = m_parts != 0 ? m_parts : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  if (parts < 2) return false;
  // What one part's walk found: its frames from its start on to the first that starts in the
  // next part, the first of them one by one for the join.
  constexpr size_t kJoinFrames = 64;
  // As fast as a megabyte (the reads are bound by copying the pages), in an eighth of the memory.
  constexpr size_t kPartBufferBytes = size_t{128} << 10;
  struct Part {
    uint64_t from = 0, to = 0;  // data offsets
    std::vector<Kept> head;     // the first frames, with the audio before each
    std::vector<Kept> kept;     // every stride-th, in the file
    AudioFrameTotals totals;
    uint64_t after = 0;  // where the walk goes on after its last frame
    bool stopped = false;  // by a signal the serving thread must get to
    std::exception_ptr error;
  };
  std::vector<Part> walks(parts);
  for (size_t i = 0; i < parts; ++i) {
    walks[i].from = position + (pieceEnd - position) * i / parts;
    walks[i].to = position + (pieceEnd - position) * (i + 1) / parts;
  }
  auto walkPart = [&](Part& part) {
    // Signals go to the threads that serve them, never to a walk.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    try {
      // A view of its own: views keep their own position and read the files' descriptors at
      // offsets, never moving them.
      CFile partView;
      CFileException error;
      if (!partView.OpenPieces(shared, piece.origin->GetFilePath(), &error)) throw error;
      FrameWalk walk(partView, part.from, dataEnd, kind, kPartBufferBytes);
      WalkedFrame frame;
      uint64_t found = 0;
      part.after = part.from;
      while (part.after < part.to && walk.Next(frame)) {
        if (frame.offset >= part.to) break;
        // A lease break must not wait for the whole piece: the parts stop, and the walk in one
        // that follows serves it at its first read.
        if (RoutedSignalPending()) {
          part.stopped = true;
          break;
        }
        if (part.head.size() < kJoinFrames) part.head.push_back({frame.offset, part.totals});
        if (inFile(frame.offset) + kFrameStartProbeBytes <= fileEnd && found++ % m_stride == 0) {
          part.kept.push_back({inFile(frame.offset), part.totals});
        }
        if (frame.kind == HeaderFrameKind::Audio) {
          ++part.totals.frames;
          part.totals.bytes += frame.bytes;
        }
        part.after = frame.offset + frame.length;
      }
    } catch (...) {
      part.error = std::current_exception();
    }
  };
  // This thread only waits: a lease break it serves would repoint the files the parts read.
  std::vector<std::thread> threads;
  threads.reserve(parts);
  bool started = true;
  try {
    for (Part& part : walks) threads.emplace_back(walkPart, std::ref(part));
  } catch (const std::system_error&) {
    started = false;  // no thread to be had: the piece is walked in one
  }
  for (std::thread& thread : threads) thread.join();
  if (!started) return false;
  for (const Part& part : walks) {
    if (part.error) std::rethrow_exception(part.error);
  }
  if (std::any_of(walks.begin(), walks.end(), [](const Part& part) { return part.stopped; })) return false;

  walked.start = inFile(position);
  walked.end = fileEnd;
  walked.kind = kind;
  walked.kept = walks[0].kept;
  AudioFrameTotals totals = walks[0].totals;
  uint64_t at = walks[0].after;
  for (size_t i = 1; i < parts; ++i) {
    const Part& part = walks[i];
    if (part.head.empty() || at > part.head.back().offset) return false;
    // The walk from the part before goes on until it meets a frame the part's walk found: from
    // there on the two are one.
    FrameWalk join(view, at, dataEnd, kind);
    WalkedFrame frame;
    bool met = false;
    while (join.Next(frame) && frame.offset <= part.head.back().offset) {
      const auto same = std::lower_bound(part.head.begin(), part.head.end(), frame.offset,
                                         [](const Kept& kept, uint64_t offset) { return kept.offset < offset; });
      if (same != part.head.end() && same->offset == frame.offset) {
        // Audio before the meeting frame: the walk so far; in the part's counts, same->before.
        for (const Kept& kept : part.kept) {
          if (kept.offset < inFile(frame.offset)) continue;
          walked.kept.push_back({kept.offset, {totals.frames + kept.before.frames - same->before.frames,
                                               totals.bytes + kept.before.bytes - same->before.bytes}});
        }
        totals.frames += part.totals.frames - same->before.frames;
        totals.bytes += part.totals.bytes - same->before.bytes;
        at = part.after;
        met = true;
        break;
      }
      if (frame.kind == HeaderFrameKind::Audio) {
        ++totals.frames;
        totals.bytes += frame.bytes;
      }
    }
    if (!met) return false;
  }
  return true;
}

AudioFrameTotals PieceFrameCounts::Count(CFile& view, const std::shared_ptr<const FilePieceTable>& shared,
                                         uint64_t first, const StreamKind& kind) {
  const FilePieceTable& table = *shared;
  std::erase_if(m_walked, [](const Walked& walked) { return walked.origin.expired(); });
  AudioFrameTotals totals;
  const uint64_t end = table.ends.empty() ? 0 : table.ends.back();
  uint64_t position = first;
  std::optional<FrameWalk> walk;
  uint64_t walkAt = first;  // where walk goes on
  while (position < end) {
    const size_t index =
        static_cast<size_t>(std::upper_bound(table.ends.begin(), table.ends.end(), position) - table.ends.begin());
    const CFilePiece& piece = table.pieces[index];
    const uint64_t pieceStart = table.ends[index] - piece.length;  // in the data
    const uint64_t pieceEnd = table.ends[index];
    auto inFile = [&](uint64_t at) { return piece.start + (at - pieceStart); };
    const uint64_t fileEnd = piece.start + piece.length;

    // Through the piece by a walk kept of its file: from the frame start at position to the last
    // one kept whose check reads only the piece's bytes.
    bool known = false;
    // Only where the check at position reads the piece's own bytes, and where a kept frame start
    // lies further on in the piece than the check walks: a shorter piece is walked sooner.
    for (const Walked& walked : m_walked) {
      if (inFile(position) + kFrameStartProbeBytes > fileEnd) break;
      if (walked.file != piece.origin.get() || !(walked.kind == kind)) continue;
      const uint64_t limit = std::min(fileEnd, walked.end);
      const auto beyond = std::upper_bound(walked.kept.begin(), walked.kept.end(), limit,
                                           [](uint64_t at, const Kept& kept) { return at < kept.offset + kFrameStartProbeBytes; });
      if (beyond == walked.kept.begin() || (beyond - 1)->offset <= inFile(position)) continue;
      // Checked by a walk from the kept frame start before it: worth it only for a longer skip.
      const auto after = std::upper_bound(walked.kept.begin(), walked.kept.end(), inFile(position),
                                          [](uint64_t at, const Kept& kept) { return at < kept.offset; });
      const uint64_t checkFrom = inFile(position) == walked.start || after == walked.kept.begin()
                                     ? inFile(position)
                                     : (after - 1)->offset;
      if (inFile(position) - checkFrom >= (beyond - 1)->offset - inFile(position)) continue;
      AudioFrameTotals before;
      if (!IsFrameStart(walked, inFile(position), before)) continue;
      known = true;
      const Kept& last = *(beyond - 1);
      const AudioFrameTotals skipped = Less(last.before, before);
      totals.frames += skipped.frames;
      totals.bytes += skipped.bytes;
      position += last.offset - inFile(position);
      break;
    }

    // From there the data itself is walked, over the end of the piece; a piece nothing was known of
    // is walked through, and what the walk finds in it is kept.
    Walked walked;
    const bool keep = !known;
    // A long piece nothing is known of: its parts are walked side by side, and the walk goes on
    // through the piece from what they found.
    if (keep && pieceEnd - position >= m_splitBytes) {
      walked.origin = piece.origin;
      walked.file = piece.origin.get();
      if (WalkInParts(view, shared, index, position, kind, walked) && walked.kept.size() >= 2) {
        ++m_partWalks;
        Keep(std::move(walked));
        continue;
      }
      walked = Walked();
    }
    if (keep) {
      walked.origin = piece.origin;
      walked.file = piece.origin.get();
      walked.start = inFile(position);
      walked.end = fileEnd;
      walked.kind = kind;
    }
    AudioFrameTotals fromStart;
    uint64_t found = 0;
    // One walk goes on over pieces one after another (its buffer read once), unless a kept walk
    // moved the count on.
    if (!walk || walkAt != position) walk.emplace(view, position, end, kind);
    WalkedFrame frame;
    bool crossed = false;
    while (walk->Next(frame)) {
      if (keep && frame.offset < pieceEnd && inFile(frame.offset) + kFrameStartProbeBytes <= fileEnd &&
          found++ % m_stride == 0) {
        walked.kept.push_back({inFile(frame.offset), fromStart});
      }
      if (frame.kind == HeaderFrameKind::Audio) {
        ++totals.frames;
        totals.bytes += frame.bytes;
        ++fromStart.frames;
        fromStart.bytes += frame.bytes;
      }
      if (frame.offset + frame.length >= pieceEnd) {
        position = walkAt = frame.offset + frame.length;
        crossed = true;
        break;
      }
    }
    // One kept frame start saves nothing: from it a later count would walk the piece again.
    if (keep && walked.kept.size() >= 2) Keep(std::move(walked));
    if (!crossed) break;
  }
  return totals;
}
