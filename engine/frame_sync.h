// The frame sync search in a file: a frame start (IsFrameStart) whose first two bytes lie in one
// window of kSyncWindowBytes, searched with one positioning and one read; and the header read at
// a found sync. Read and positioning errors raise CFileException; the file's position is left
// wherever the last read ended.
#pragma once

#include <cstdint>

#include "engine/mpeg_frame_header.h"

class CFile;

// The first frame start whose two sync bytes lie in the window of kSyncWindowBytes at from (its
// check may read past the window), the data ending at end; kNoPosition when there is none. Once
// the stream's first frame is known, only a frame of its kind is a frame start.
uint64_t FindFrameStartInWindow(CFile& file, uint64_t from, uint64_t end, const StreamKind& kind = StreamKind());

// The data's first frame start, the data being file's bytes up to end: in the window at 0, or else
// beyond it, where ID3v2 tags at the data's start (up to 8) are passed by their sizes and a frame
// start counts only when three more frames of its kind follow it. The search beyond the window
// reads through one buffer and ends after kFirstFrameSearchBytes or at the end; kNoPosition when
// it finds none.
inline constexpr uint64_t kFirstFrameSearchBytes = uint64_t{1} << 20;
uint64_t FindFirstFrameStart(CFile& file, uint64_t end);

// 1 with position moved to the first sync in the window at position, the data ending at the
// file's end; 0 with position unchanged when the window holds none (or position is at the end).
int FindSync(CFile& file, uint32_t& position, const StreamKind& kind = StreamKind());
// position moved to the first sync in its window, or left where it is; kNoPosition stays.
void SnapToSync(CFile& file, uint32_t& position, const StreamKind& kind = StreamKind());
// SnapToSync for a point where the data is cut: one whose window reaches the end without a sync
// lies in the last frame, which is not split, so it becomes the end.
void SnapToCutPoint(CFile& file, uint32_t& position, const StreamKind& kind = StreamKind());
// Decodes the 4 header bytes at offset: 1 with header filled; 0 when fewer than 4 bytes are
// there (header untouched) or the layer is the reserved 0 (header filled all the same).
int ParseHeader(CFile& file, uint32_t offset, MpegFrameHeader& header);
