// The audio frames of data made of pieces, counted from what earlier walks learned of the pieces'
// files: a walk through a piece keeps every kIndexStride-th frame start it finds there, with the
// audio frames and bytes before it, so that a later count of data holding that file's bytes sums
// them and walks only where pieces meet (at most one index step on each side).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/frame_walk.h"
#include "framework/file_pieces.h"

class PieceFrameCounts {
 public:
  static constexpr uint64_t kIndexStride = 1024;
  // A piece of a file nothing is known of is walked in parts side by side from this size on.
  static constexpr uint64_t kSplitWalkBytes = uint64_t{64} << 20;
  // stride: every how many frames a walk keeps one; splitBytes: from which piece size on it runs
  // in parts; parts: how many (0: one a core, at most eight). Tests take small ones.
  explicit PieceFrameCounts(uint64_t stride = kIndexStride, uint64_t splitBytes = kSplitWalkBytes, size_t parts = 0)
      : m_stride(stride), m_splitBytes(splitBytes), m_parts(parts) {}

  // The audio frames of the data (table's pieces, read on view) from first to its end, exactly as
  // CountAudioFrames(view, first, end, kind) counts them. Where a piece's file has no frame starts
  // kept around the piece, the count walks the piece and keeps what it finds. Read errors raise
  // CFileException.
  AudioFrameTotals Count(CFile& view, const std::shared_ptr<const FilePieceTable>& table, uint64_t first,
                         const StreamKind& kind);
  // Forgets every file's frames.
  void Clear() { m_walked.clear(); }
  // How many pieces were walked in parts side by side (for tests).
  size_t PartWalks() const { return m_partWalks; }

 private:
  struct Kept {
    uint64_t offset;          // a frame start, in the file
    AudioFrameTotals before;  // the audio frames from the walk's start up to it
  };
  // The frames a walk found in one file's bytes start … end − 1, started at start. A frame start
  // kept lies at least a probe's bytes before end, so that its check read only that file's bytes.
  struct Walked {
    std::weak_ptr<CFileOrigin> origin;
    const CFileOrigin* file = nullptr;
    uint64_t start = 0, end = 0;
    StreamKind kind;
    std::vector<Kept> kept;
  };
  // Whether offset (with a probe's bytes after it inside walked) is a frame start of walked's
  // walk; before receives the audio frames up to it. Walks from the kept frame start before it.
  static bool IsFrameStart(const Walked& walked, uint64_t offset, AudioFrameTotals& before);
  // The walk of the data (table's pieces) from position, in piece index, through that piece, made
  // by walks of its parts on threads of their own, each from its part's start, joined where the
  // walk from the part before meets the frames of the next. false where they do not meet within
  // the frames a part keeps for it (the piece is then walked in one).
  bool WalkInParts(CFile& view, const std::shared_ptr<const FilePieceTable>& table, size_t index, uint64_t position,
                   const StreamKind& kind, Walked& walked) const;
  void Keep(Walked walked);
  uint64_t m_stride;
  uint64_t m_splitBytes;
  size_t m_parts;
  std::vector<Walked> m_walked;
  size_t m_partWalks = 0;
};
