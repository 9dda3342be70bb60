#include "engine/piece_frames.h"

#include <algorithm>

#include "framework/file.h"

namespace {

AudioFrameTotals Less(const AudioFrameTotals& a, const AudioFrameTotals& b) {
  return {a.frames - b.frames, a.bytes - b.bytes};
}

}  // namespace

bool PieceFrameCounts::IsFrameStart(const Walked& walked, uint64_t offset, AudioFrameTotals& before) {
  if (offset < walked.start || offset + kFrameStartProbeBytes > walked.end) return false;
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

AudioFrameTotals PieceFrameCounts::Count(CFile& view, const CFilePieceTable& table, uint64_t first,
                                         const StreamKind& kind) {
  std::erase_if(m_walked, [](const Walked& walked) { return walked.origin.expired(); });
  AudioFrameTotals totals;
  const uint64_t end = table.ends.empty() ? 0 : table.ends.back();
  uint64_t position = first;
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
    // Only where the check at position reads the piece's own bytes.
    for (const Walked& walked : m_walked) {
      if (inFile(position) + kFrameStartProbeBytes > fileEnd) break;
      AudioFrameTotals before;
      if (walked.file != piece.origin.get() || !(walked.kind == kind) ||
          !IsFrameStart(walked, inFile(position), before)) {
        continue;
      }
      known = true;
      const uint64_t limit = std::min(fileEnd, walked.end);
      const auto beyond = std::upper_bound(walked.kept.begin(), walked.kept.end(), limit,
                                           [](uint64_t at, const Kept& kept) { return at < kept.offset + kFrameStartProbeBytes; });
      if (beyond != walked.kept.begin() && (beyond - 1)->offset > inFile(position)) {
        const Kept& last = *(beyond - 1);
        const AudioFrameTotals skipped = Less(last.before, before);
        totals.frames += skipped.frames;
        totals.bytes += skipped.bytes;
        position += last.offset - inFile(position);
      }
      break;
    }

    // From there the data itself is walked, over the end of the piece; a piece nothing was known of
    // is walked through, and what the walk finds in it is kept.
    Walked walked;
    const bool keep = !known;
    if (keep) {
      walked.origin = piece.origin;
      walked.file = piece.origin.get();
      walked.start = inFile(position);
      walked.end = fileEnd;
      walked.kind = kind;
    }
    AudioFrameTotals fromStart;
    uint64_t found = 0;
    FrameWalk walk(view, position, end, kind);
    WalkedFrame frame;
    bool crossed = false;
    while (walk.Next(frame)) {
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
        position = frame.offset + frame.length;
        crossed = true;
        break;
      }
    }
    // One kept frame start saves nothing: from it a later count would walk the piece again.
    if (keep && walked.kept.size() >= 2) {
      std::erase_if(m_walked, [&](const Walked& old) { return old.file == walked.file && old.start == walked.start; });
      m_walked.push_back(std::move(walked));
    }
    if (!crossed) break;
  }
  return totals;
}
